// Tests of how a <t> element stores text: the _xHHHH_ escapes decoded, the stored form that
// append_stored_text makes and reads back, and stored_text_size agreeing with it.
#include "core/spreadsheet/xlsx/stored_text.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace tarivo::xlsx {
namespace {

// Checks three functions against each other with table-driven cases: decode_escapes on raw element
// text, then append_stored_text and stored_text_size on the same inputs, and finally a round trip
// that reads each stored form back through a small entity parser and decode_escapes. Each case
// carries a sentence saying what it proves, which SCOPED_TRACE prints when that case fails. The
// replacement character below is what a lone or misordered surrogate escape decodes to.
constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD

TEST(DecodeEscapes, TurnsEscapesIntoTheirCharacters) {
  struct Case {
    const char* proves;
    std::string text;
    std::string decoded;
  };
  // Decoding resumes right after an escape's closing underscore, so in _x005F_x0041_ the second
  // escape has no opening underscore of its own and stays literal. A high-surrogate escape joins
  // only with a low-surrogate escape that follows at once; any other half becomes one U+FFFD.
  const Case cases[] = {
      {"text without escapes stays", "0401 live horses", "0401 live horses"},
      {"a carriage return", "A_x000D_B", "A\rB"},
      {"a letter", "_x0041_", "A"},
      {"escapes in a row", "_x0041__x0042_", "AB"},
      {"lower-case hex digits", "_x00e9_", "\u00E9"},
      {"upper-case hex digits", "_x00E9_", "\u00E9"},
      {"an escaped underscore alone", "_x005F_", "_"},
      {"an escaped underscore keeps the escape after it literal", "_x005F_x0041_", "_x0041_"},
      {"an underscore before an escape", "__x0041_", "_A"},
      {"a surrogate pair joins into one character", "_xD83E__xDD5B_", "\U0001F95B"},
      {"a high surrogate at the end", "_xD83E_", std::string(REPLACEMENT)},
      {"a high surrogate before text", "_xD83E_a", std::string(REPLACEMENT) + "a"},
      {"a low surrogate alone", "_xDD5B_", std::string(REPLACEMENT)},
      {"a pair in the wrong order", "_xDD5B__xD83E_",
       std::string(REPLACEMENT) + std::string(REPLACEMENT)},
      {"a high surrogate, then a whole pair", "_xD83E__xD83E__xDD5B_",
       std::string(REPLACEMENT) + "\U0001F95B"},
      {"text between the halves parts them", "_xD83E_x_xDD5B_",
       std::string(REPLACEMENT) + "x" + std::string(REPLACEMENT)},
      {"two hex digits are no escape", "_x41_", "_x41_"},
      {"letters that are no hex digits", "_xZZZZ_", "_xZZZZ_"},
      {"no closing underscore", "_x0041", "_x0041"},
      {"a capital X", "_X0041_", "_X0041_"},
      {"no opening underscore", "x0041_", "x0041_"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proves);
    // decode_escapes rewrites its argument in place, so the case's text is copied first.
    std::string text = c.text;
    decode_escapes(text);
    EXPECT_EQ(text, c.decoded);
  }
}

// What an XML parser makes of the three entities that append_stored_text writes.
std::string parse_entities(std::string_view stored) {
  std::string text;
  // The body advances at itself, by the entity's length on a match or by one byte otherwise.
  for (std::size_t at = 0; at < stored.size();) {
    bool entity = false;
    // Only &amp;, &lt; and &gt; are recognised; an & starting anything else is copied as a plain
    // byte.
    for (const auto& [name, character] :
         {std::pair{std::string_view("&amp;"), '&'}, {"&lt;", '<'}, {"&gt;", '>'}}) {
      if (stored.substr(at).starts_with(name)) {
        text += character;
        at += name.size();
        entity = true;
        break;
      }
    }
    // No entity starts here, so the byte is copied as it stands.
    if (!entity) text += stored[at++];
  }
  return text;
}

TEST(AppendStoredText, StoresWhatReadsBackAndMeasuresIt) {
  struct Case {
    const char* proves;
    std::string text;
    std::string stored;
    // UTF-16 code units of the text read back.
    std::size_t units;
    // What reading the stored form gives, where it differs from the text.
    const char* read_back = nullptr;
  };
  // units counts UTF-16 code units, so a character beyond U+FFFF counts two and "a" plus one such
  // character gives 3. Each invalid byte becomes its own U+FFFD: the three bytes of an encoded
  // surrogate store as nine bytes and three units. read_back is set only where the input was not
  // valid UTF-8.
  const Case cases[] = {
      {"plain text is copied", "0401 live horses", "0401 live horses", 16},
      {"the empty text", "", "", 0},
      {"the markup characters become entities", "a<b>&c", "a&lt;b&gt;&amp;c", 6},
      {"a markup character amid a long plain run", "abcdefghij<klmnopqrstuvwxyz",
       "abcdefghij&lt;klmnopqrstuvwxyz", 27},
      {"tab and line feed stay", "a\tb\nc", "a\tb\nc", 5},
      {"a carriage return, which XML turns into a line feed, is escaped", "a\rb", "a_x000D_b", 3},
      {"a control character is escaped", std::string("\x01", 1), "_x0001_", 1},
      {"the last control character", "\x1F", "_x001F_", 1},
      {"DEL stays", "\x7F", "\x7F", 1},
      {"a literal escape gets its underscore escaped", "_x0041_", "_x005F_x0041_", 7},
      {"an underscore that starts no escape stays", "a_b _x41_", "a_b _x41_", 9},
      {"U+FFFE is escaped", "\xEF\xBF\xBE", "_xFFFE_", 1},
      {"U+FFFF is escaped", "\xEF\xBF\xBF", "_xFFFF_", 1},
      {"two- and three-byte characters stay", "\u00E9\u0966", "\u00E9\u0966", 2},
      {"a character beyond U+FFFF stays and counts twice", "a\U0001F95B", "a\U0001F95B", 3},
      {"a byte that is no UTF-8 becomes U+FFFD", "a\xFF", "a\xEF\xBF\xBD", 2, "a\uFFFD"},
      {"a sequence cut short becomes U+FFFD", "a\xC3", "a\xEF\xBF\xBD", 2, "a\uFFFD"},
      {"an encoded surrogate becomes U+FFFD byte by byte", "\xED\xA0\x80",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", 3, "\uFFFD\uFFFD\uFFFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proves);
    // The "kept " prefix shows that append_stored_text appends to out rather than replacing it.
    std::string out = "kept ";
    append_stored_text(out, c.text);
    EXPECT_EQ(out, "kept " + c.stored);
    // stored_text_size must match the stored form without writing it: bytes equal its length and
    // units those of the text read back.
    const StoredTextSize size = stored_text_size(c.text);
    EXPECT_EQ(size.bytes, c.stored.size());
    EXPECT_EQ(size.units, c.units);
    // Entities are parsed first and escapes decoded second, the same order in which an XML reader
    // and then the workbook layer would undo them.
    std::string read = parse_entities(c.stored);
    decode_escapes(read);
    EXPECT_EQ(read, c.read_back != nullptr ? std::string(c.read_back) : c.text);
  }
}

}  // namespace
}  // namespace tarivo::xlsx
