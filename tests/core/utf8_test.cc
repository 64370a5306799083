// Tests of the UTF-8 helpers: sequence lengths, well-formedness, counting and the walk by
// characters.
#include "core/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarivo {
namespace {

// One row of the sequence table. `at` is the byte offset handed to utf8_sequence, and `length` is
// the byte count expected for the well-formed sequence that starts there, or 0 when none does.
struct SequenceCase {
  const char* proves;
  std::string_view text;
  std::size_t at;
  std::size_t length;
};

// The cases sit on the edges of each length, of the surrogate gap and of the top of the range. The
// case cut by a two-byte view proves that utf8_sequence reads only inside the view, even when the
// bytes behind it would complete the sequence.
TEST(Utf8Sequence, AcceptsWellFormedSequencesOnly) {
  const SequenceCase cases[] = {
      {"ASCII", "a", 0, 1},
      {"the smallest two-byte character, U+0080", "\xC2\x80", 0, 2},
      {"the largest two-byte character, U+07FF", "\xDF\xBF", 0, 2},
      {"the smallest three-byte character, U+0800", "\xE0\xA0\x80", 0, 3},
      {"the last character before the surrogates, U+D7FF", "\xED\x9F\xBF", 0, 3},
      {"the first character after the surrogates, U+E000", "\xEE\x80\x80", 0, 3},
      {"the noncharacter U+FFFE is well-formed", "\xEF\xBF\xBE", 0, 3},
      {"the noncharacter U+FFFF is well-formed", "\xEF\xBF\xBF", 0, 3},
      {"the smallest four-byte character, U+10000", "\xF0\x90\x80\x80", 0, 4},
      {"the largest character, U+10FFFF", "\xF4\x8F\xBF\xBF", 0, 4},
      {"a character in the middle of a text",
       "a\xE2\x82\xAC"
       "b",
       1, 3},
      {"only the sequence at `at` counts", "\xC3\xA9\xFF", 0, 2},
      {"an overlong two-byte '/'", "\xC0\xAF", 0, 0},
      {"an overlong two-byte U+007F", "\xC1\xBF", 0, 0},
      {"an overlong three-byte U+07FF", "\xE0\x9F\xBF", 0, 0},
      {"an overlong four-byte U+FFFF", "\xF0\x8F\xBF\xBF", 0, 0},
      {"the first surrogate, U+D800", "\xED\xA0\x80", 0, 0},
      {"the last surrogate, U+DFFF", "\xED\xBF\xBF", 0, 0},
      {"just beyond U+10FFFF", "\xF4\x90\x80\x80", 0, 0},
      {"a lead byte for beyond U+13FFFF", "\xF5\x80\x80\x80", 0, 0},
      {"a byte that never occurs", "\xFF", 0, 0},
      {"a stray continuation byte", "\x80", 0, 0},
      {"the last continuation byte alone", "\xBF", 0, 0},
      {"a two-byte lead at the end", "\xC3", 0, 0},
      {"a three-byte sequence cut after two bytes", "\xE2\x82", 0, 0},
      {"a four-byte sequence cut after three bytes", "\xF0\x9F\xA5", 0, 0},
      {"a sequence cut by the end of the view, not of the bytes",
       std::string_view("\xE2\x82\xAC", 2), 0, 0},
      {"ASCII where a second byte belongs",
       "\xC3"
       "A",
       0, 0},
      {"ASCII where a third byte belongs",
       "\xE2\x82"
       "A",
       0, 0},
      {"a lead byte where a fourth byte belongs", "\xF0\x9F\xA5\xF0", 0, 0},
  };
  for (const SequenceCase& c : cases) {
    // SCOPED_TRACE puts `proves` into any failure message, so a failing row is named and the later
    // rows still run.
    SCOPED_TRACE(c.proves);
    EXPECT_EQ(utf8_sequence(c.text, c.at), c.length);
  }
}

// The code point that the bytes of `sequence` spell out by their bit patterns alone, or -1 when
// they are no lead byte followed by continuation bytes; overlong forms, surrogates and values
// beyond U+10FFFF are left for the caller to judge.
std::int64_t spelled_code_point(const unsigned char* sequence, std::size_t length) {
  // Tables indexed by sequence length 1 to 4, with entry 0 unused. The mask picks the lead byte's
  // prefix bits, the mark is what those bits must equal, and the bits keep the payload. For the
  // bytes C2 80 (U+0080): C2 & E0 is C0, the mark for length 2; the payload C2 & 1F is 2; and 2 <<
  // 6 | (80 & 3F) gives 0x80.
  static constexpr unsigned char LEAD_BITS[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  static constexpr unsigned char LEAD_MARKS[] = {0, 0x00, 0xC0, 0xE0, 0xF0};
  static constexpr unsigned char LEAD_MASKS[] = {0, 0x80, 0xE0, 0xF0, 0xF8};
  // A lead whose prefix belongs to another length yields -1. The prefixes of lengths 2, 3 and 4
  // differ, so at most one length can pass this check for a given lead.
  if ((sequence[0] & LEAD_MASKS[length]) != LEAD_MARKS[length]) return -1;
  std::int64_t code = sequence[0] & LEAD_BITS[length];
  for (std::size_t i = 1; i < length; ++i) {
    // Each later byte must lie in 0x80..0xBF. Its low six bits are then appended by shifting the
    // code six places left.
    if (sequence[i] < 0x80 || sequence[i] > 0xBF) return -1;
    code = code << 6 | (sequence[i] & 0x3F);
  }
  return code;
}

// Whether `length` bytes are the shortest form of a Unicode scalar value, judged from first
// principles rather than from the table of lead and second bytes that utf8_sequence uses.
bool is_well_formed(const unsigned char* sequence, std::size_t length) {
  // SMALLEST[length] is the least value that needs `length` bytes, so anything below it is an
  // overlong form. The -1 from a bad bit pattern is below every entry and fails here too.
  static constexpr std::int64_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
  const std::int64_t code = spelled_code_point(sequence, length);
  return code >= SMALLEST[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
}

// Every lead byte with every second byte, and with a choice of later bytes that lies on each
// side of the continuation range, against the definition.
TEST(Utf8Sequence, AgreesWithTheDefinitionForEveryLeadAndSecondByte) {
  // The later bytes straddle both ends of the continuation range and include ASCII and 0xFF. ASCII
  // leads are left to the other tests.
  constexpr unsigned char LATER[] = {0x00, 0x7F, 0x80, 0xA0, 0xBF, 0xC0, 0xFF};
  for (int lead = 0x80; lead <= 0xFF; ++lead) {
    for (int second = 0; second <= 0xFF; ++second) {
      for (const unsigned char third : LATER) {
        for (const unsigned char fourth : LATER) {
          const unsigned char bytes[] = {static_cast<unsigned char>(lead),
                                         static_cast<unsigned char>(second), third, fourth};
          // Since only one length can match a lead's prefix, `expected` ends as that length when
          // its bytes are well-formed, and as 0 otherwise.
          std::size_t expected = 0;
          for (std::size_t length = 2; length <= 4; ++length) {
            if (is_well_formed(bytes, length)) expected = length;
          }
          // The view always spans all four bytes. A shorter expected length therefore proves that
          // utf8_sequence stops at the end of the sequence rather than at the end of the view.
          const std::string_view text(reinterpret_cast<const char*>(bytes), sizeof bytes);
          // ASSERT ends the test at the first mismatch, because the loops run 128 × 256 × 7 × 7 =
          // 1,605,632 times and one fault would otherwise flood the output.
          ASSERT_EQ(utf8_sequence(text, 0), expected)
              << std::hex << lead << ' ' << second << ' ' << int{third} << ' ' << int{fourth};
        }
      }
    }
  }
}

TEST(Utf8SequenceLength, ReadsTheLeadByteAlone) {
  for (int byte = 0; byte <= 0xFF; ++byte) {
    SCOPED_TRACE(byte);
    std::size_t expected = 0;
    // These expectations come from the lead byte alone. C0, C1 and F5 to FF get 0, while E0, ED,
    // F0 and F4 still get 3 or 4, even though some second bytes after them are refused in the
    // table above.
    if (byte < 0x80) expected = 1;
    if (byte >= 0xC2 && byte <= 0xDF) expected = 2;
    if (byte >= 0xE0 && byte <= 0xEF) expected = 3;
    if (byte >= 0xF0 && byte <= 0xF4) expected = 4;
    EXPECT_EQ(utf8_sequence_length(static_cast<char>(byte)), expected);
    EXPECT_EQ(is_utf8_continuation(static_cast<char>(byte)), byte >= 0x80 && byte <= 0xBF);
  }
}

// utf8_length counts characters, not bytes: the four Devanagari digits take 12 bytes but count 4,
// and the four-byte U+1F95B counts 1.
TEST(Utf8Length, CountsCharacters) {
  EXPECT_EQ(utf8_length(""), 0u);
  EXPECT_EQ(utf8_length("0401"), 4u);
  EXPECT_EQ(utf8_length("०४०१"), 4u);
  EXPECT_EQ(utf8_length("crème"), 5u);
  EXPECT_EQ(utf8_length("\U0001F95B"), 1u);
}

TEST(IsValidUtf8, AcceptsWellFormedTextOnly) {
  const struct {
    const char* proves;
    std::string text;
    bool valid;
  } cases[] = {
      {"ASCII", "milk", true},
      {"two-, three- and four-byte characters", "é०\U0001F95B", true},
      {"empty", "", true},
      {"a stray continuation byte", "\x80", false},
      {"a byte that never occurs", "a\xff", false},
      {"a truncated sequence", "\xc3", false},
      {"an overlong encoding of '/'", "\xc0\xaf", false},
      {"an encoded surrogate", "\xed\xa0\x80", false},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proves);
    EXPECT_EQ(is_valid_utf8(c.text), c.valid);
  }
}

// Validity is judged over the whole text, not just the first sequence. The NUL case builds its
// std::string with an explicit length of 3, so the byte after the NUL is kept.
TEST(IsValidUtf8, ChecksEverySequenceToTheEnd) {
  const struct {
    const char* proves;
    std::string text;
    bool valid;
  } cases[] = {
      {"a noncharacter is well-formed", "a\uFFFEb", true},
      {"an ill-formed sequence after good ones", "milk \u0926\u0942\u0927 \xE2\x82", false},
      {"a stray continuation byte after a good sequence", "\xC3\xA9\xA9", false},
      {"a NUL byte is ASCII", std::string("a\0b", 3), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proves);
    EXPECT_EQ(is_valid_utf8(c.text), c.valid);
  }
}

// Counting is lenient. The cases show that each byte other than a continuation byte counts as one,
// even a truncated lead such as C3 or the byte FF, while continuation bytes count as none:
// "\x80\x80" gives 0.
TEST(Utf8Length, CountsEachByteThatStartsNoSequenceAsOne) {
  EXPECT_EQ(utf8_length("a\xFF"
                        "b"),
            3u);
  EXPECT_EQ(utf8_length("\xC3"), 1u);
  EXPECT_EQ(utf8_length("\x80\x80"), 0u);
}

// Each four-byte character counts as a surrogate pair, so "a" followed by U+1F95B is 1 + 2 = 3
// units.
TEST(Utf16Length, CountsFourByteCharactersTwice) {
  const struct {
    const char* proves;
    std::string_view text;
    std::size_t units;
  } cases[] = {
      {"empty", "", 0},
      {"ASCII", "milk", 4},
      {"two- and three-byte characters are one unit each", "é\u0926\uFFFD", 3},
      {"a character beyond U+FFFF is a surrogate pair", "a\U0001F95B", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proves);
    EXPECT_EQ(utf16_length(c.text), c.units);
  }
}

// `at` is the byte offset the walk starts from, and `expected` is the offset the walk returns.
struct WalkCase {
  const char* proves;
  std::string_view text;
  std::size_t at;
  std::size_t expected;
};

// utf8_next returns the offset just past the character at `at`. Continuation bytes after it are
// taken along, so "a\x80b" from 0 gives 2, as does "\x80\x80b" from 0.
TEST(Utf8Next, StepsOverOneCharacter) {
  const WalkCase cases[] = {
      {"ASCII", "ab", 0, 1},
      {"a two-byte character", "é!", 0, 2},
      {"a four-byte character", "\U0001F95B", 0, 4},
      {"the last character ends at the end", "a\u0926", 1, 4},
      {"a stray continuation byte goes with the byte before it",
       "a\x80"
       "b",
       0, 2},
      {"a lone continuation byte at `at` is stepped over with those after it",
       "\x80\x80"
       "b",
       0, 2},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.proves);
    EXPECT_EQ(utf8_next(c.text, c.at), c.expected);
  }
}

// utf8_previous steps back over continuation bytes to the lead before `at`. With no lead byte in
// front, it stops at 0.
TEST(Utf8Previous, StepsBackOverOneCharacter) {
  const WalkCase cases[] = {
      {"ASCII", "ab", 2, 1},
      {"a two-byte character", "aé", 3, 1},
      {"a four-byte character", "a\U0001F95B", 5, 1},
      {"the first character starts at 0", "\u0926", 3, 0},
      {"only continuation bytes lead back to 0", "\x80\x80", 2, 0},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.proves);
    EXPECT_EQ(utf8_previous(c.text, c.at), c.expected);
  }
}

// utf8_advance stops at the end of the text rather than past it. Asking for 5 characters in "ab"
// gives 2. From offset 3, two three-byte digits take it to 3 + 6 = 9.
TEST(Utf8Advance, StepsOverCharactersUpToTheEnd) {
  const struct {
    const char* proves;
    std::string_view text;
    std::size_t at;
    std::size_t characters;
    std::size_t expected;
  } cases[] = {
      {"no characters", "abc", 1, 0, 1},
      {"ASCII", "abc", 0, 2, 2},
      {"Devanagari digits of three bytes", "०४०१", 0, 2, 6},
      {"from the middle", "०४०१", 3, 2, 9},
      {"exactly to the end", "०४०१", 0, 4, 12},
      {"fewer characters than asked", "ab", 0, 5, 2},
      {"from the end", "ab", 2, 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proves);
    EXPECT_EQ(utf8_advance(c.text, c.at, c.characters), c.expected);
  }
}

// The bounds 7F/80, 7FF/800 and FFFF/10000 are where the encoding grows from 1 to 4 bytes. Each
// result is appended to "x", which proves append_utf8 adds to the string rather than replacing it.
TEST(AppendUtf8, EncodesEachLengthAtItsBounds) {
  const struct {
    std::uint32_t code;
    std::string_view expected;
  } cases[] = {
      {0x41, "A"},
      {0x7F, "\x7F"},
      {0x80, "\u0080"},
      {0x7FF, "\u07FF"},
      {0x800, "\u0800"},
      {0x20AC, "\u20AC"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\U00010000"},
      {0x1F95B, "\U0001F95B"},
      {0x10FFFF, "\U0010FFFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    std::string out = "x";
    append_utf8(out, c.code);
    EXPECT_EQ(out, "x" + std::string(c.expected));
  }
}

// Units are fed one by one and finish() runs before `out` is read. The case with a high half at
// the end expects U+FFFD for it, and a high half followed by a complete pair yields U+FFFD and
// then the pair.
TEST(Utf16ToUtf8, JoinsSurrogatePairsAndReplacesLoneHalves) {
  const struct {
    const char* proves;
    std::vector<std::uint32_t> units;
    std::string_view expected;
  } cases[] = {
      {"units below the surrogates", {0x61, 0x926, 0xFFFD}, "a\u0926\uFFFD"},
      {"a pair is one character", {0xD83E, 0xDD5B}, "\U0001F95B"},
      {"a low half alone", {0xDC00, 0x61}, "\uFFFDa"},
      {"a high half before a plain unit", {0xD83E, 0x61}, "\uFFFDa"},
      {"a high half before another pair", {0xD83E, 0xD83E, 0xDD5B}, "\uFFFD\U0001F95B"},
      {"a high half at the end", {0x61, 0xD83E}, "a\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proves);
    std::string out;
    Utf16ToUtf8 units(out);
    for (std::uint32_t unit : c.units) units.add(unit);
    units.finish();
    EXPECT_EQ(out, c.expected);
  }
}

// Only A to Z change. '@' and '[' lie just beside the capitals, and the char16_t overload leaves É
// as it is.
TEST(AsciiLower, LowersTheAsciiCapitalsAlone) {
  EXPECT_EQ(ascii_lower('A'), 'a');
  EXPECT_EQ(ascii_lower('Z'), 'z');
  EXPECT_EQ(ascii_lower('@'), '@');
  EXPECT_EQ(ascii_lower('['), '[');
  EXPECT_EQ(ascii_lower('\xC3'), '\xC3');  // a UTF-8 lead byte stays whole
  EXPECT_EQ(ascii_lower(u'W'), u'w');
  EXPECT_EQ(ascii_lower(u'\u00C9'), u'\u00C9');
}

}  // namespace
}  // namespace tarivo
