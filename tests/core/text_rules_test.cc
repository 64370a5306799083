// Tests of the cell text rules and the Unicode helpers.
#include "core/text_rules.h"

#include <gtest/gtest.h>
#include <unicode/uloc.h>

#include <cstdint>
#include <optional>
#include <string>

namespace tarivo {
namespace {

struct Case {
  const char* proves;
  CellValue cell;
  std::string expected;
};

TEST(NormalizeText, CollapsesAndTrimsWhitespace) {
  const Case cases[] = {
      {"tabs, line breaks and runs of spaces", CellValue{"  Live\tanimals \n horses "},
       "Live animals horses"},
      {"a missing cell", CellValue{}, "nan"},
      {"a whole number", CellValue{18}, "18"},
      {"a floating number", CellValue{18.0}, "18.0"},
      {"a truth value", CellValue{true}, "True"},
      {"a date-time keeps its single inner space", CellValue{DateTime{2024, 4, 1, 0, 0, 0}},
       "2024-04-01 00:00:00"},
      {"already normal text is unchanged", CellValue{"Milk and cream"}, "Milk and cream"},
      {"case is kept", CellValue{"GST Rate (%)"}, "GST Rate (%)"},
      {"empty text", CellValue{""}, ""},
      {"only whitespace", CellValue{" \t\r\n\v\f "}, ""},
      {"a no-break space is whitespace", CellValue{"milk\u00A0\u00A0powder\u00A0"}, "milk powder"},
      {"next line, ideographic and narrow no-break spaces", CellValue{"a\u0085b\u3000c\u202Fd"},
       "a b c d"},
      {"line and paragraph separators", CellValue{"\u2028a\u2029b"}, "a b"},
      {"em space next to an ASCII space is one run", CellValue{"a \u2003 b"}, "a b"},
      {"a zero-width space is not whitespace", CellValue{"a\u200Bb"}, "a\u200Bb"},
      {"an information separator is not whitespace",
       CellValue{"a\x1c"
                 "b"},
       "a\x1c"
       "b"},
      {"accented letters and Devanagari pass through", CellValue{" Crème  brûlée दूध "},
       "Crème brûlée दूध"},
      {"a typographic apostrophe passes through", CellValue{"men\u2019s  shirts"},
       "men\u2019s shirts"},
      {"bytes that are not UTF-8 are kept", CellValue{"\xff  a"}, "\xff a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proves);
    EXPECT_EQ(normalize_text(c.cell), c.expected);
  }
}

TEST(IsUnicodeSpace, FollowsTheWhiteSpaceProperty) {
  // Each expectation checks one code point. U+0085, U+00A0 and U+3000 count as spaces, while
  // U+200B, U+FEFF and U+001F do not, and 0x110000, past the last code point, gives false.
  const struct {
    const char* proves;
    char32_t c;
    bool space;
  } cases[] = {
      {"space", U' ', true},
      {"tab", U'\t', true},
      {"line feed", U'\n', true},
      {"vertical tab", U'\v', true},
      {"form feed", U'\f', true},
      {"carriage return", U'\r', true},
      {"next line", U'\u0085', true},
      {"no-break space", U'\u00A0', true},
      {"ogham space mark", U'\u1680', true},
      {"en quad", U'\u2000', true},
      {"hair space", U'\u200A', true},
      {"line separator", U'\u2028', true},
      {"paragraph separator", U'\u2029', true},
      {"narrow no-break space", U'\u202F', true},
      {"medium mathematical space", U'\u205F', true},
      {"ideographic space", U'\u3000', true},
      {"a letter", U'a', false},
      {"NUL", U'\0', false},
      {"an information separator", U'\x1F', false},
      {"zero-width space", U'\u200B', false},
      {"byte order mark", U'\uFEFF', false},
      {"beyond U+10FFFF", char32_t{0x110000}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proves);
    EXPECT_EQ(is_unicode_space(c.c), c.space);
  }
}

TEST(Trim, RemovesUnicodeWhitespaceAtBothEnds) {
  // Only the ends change. A byte that is not UTF-8 stops the trim, so in " \xFF \x80 " the outer
  // spaces go, while both bytes and the space between them stay.
  const struct {
    const char* proves;
    std::string text;
    std::string expected;
  } cases[] = {
      {"ASCII spaces, tabs and line breaks", " \t live animals\r\n", "live animals"},
      {"inner whitespace stays as it is", "live \t animals", "live \t animals"},
      {"no-break and ideographic spaces", "\u3000 live\u00A0", "live"},
      {"only whitespace", " \u2003\n", ""},
      {"empty", "", ""},
      {"a zero-width space is kept", "\u200Blive\u200B", "\u200Blive\u200B"},
      {"nothing to trim", "दूध", "दूध"},
      {"a combining mark at the end is kept", "की ", "की"},
      {"a byte that is not UTF-8 ends the trim", " \xFF \x80 ", "\xFF \x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proves);
    EXPECT_EQ(trim(c.text), c.expected);
  }
}

TEST(FindDigitRun, FindsTheNextRunOfDecimalDigits) {
  // In each DigitRun the first two numbers are the byte offsets where the run starts and ends, and
  // the third is its count of digits. "कोड ०४०१" gives {10, 22, 4}: the three letters take 9 bytes
  // and the space 1, and the four digits take 3 bytes each. The argument most caps the count, so
  // "123456789" with most 8 gives {0, 8, 8}, and the rest is found by starting from 8.
  const struct {
    const char* proves;
    std::string text;
    std::size_t from;
    std::size_t most;
    std::optional<DigitRun> expected;
  } cases[] = {
      {"the first run", "HSN 8471 30", 0, SIZE_MAX, DigitRun{4, 8, 4}},
      {"from the end of a run, the next one", "HSN 8471 30", 8, SIZE_MAX, DigitRun{9, 11, 2}},
      {"a run is cut after `most` digits", "123456789", 0, 8, DigitRun{0, 8, 8}},
      {"the rest of a cut run", "123456789", 8, 8, DigitRun{8, 9, 1}},
      {"a single digit", "a1b", 0, SIZE_MAX, DigitRun{1, 2, 1}},
      {"no digits", "N/A", 0, SIZE_MAX, std::nullopt},
      {"empty", "", 0, SIZE_MAX, std::nullopt},
      {"from the end", "12", 2, SIZE_MAX, std::nullopt},
      {"Devanagari digits, counted as characters", "कोड ०४०१", 0, SIZE_MAX, DigitRun{10, 22, 4}},
      {"fullwidth digits", "\uFF10\uFF14", 0, SIZE_MAX, DigitRun{0, 6, 2}},
      {"scripts mix within one run", "०४01", 0, SIZE_MAX, DigitRun{0, 8, 4}},
      {"superscripts are no decimal digits", "\u00B9\u00B2 7", 0, SIZE_MAX, DigitRun{5, 6, 1}},
      {"a byte that is not UTF-8 ends a run",
       "04\xff"
       "01",
       0, SIZE_MAX, DigitRun{0, 2, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proves);
    EXPECT_EQ(find_digit_run(c.text, c.from, c.most), c.expected);
  }
}

struct TextCase {
  const char* proves;
  std::string text;
  std::string expected;
};

TEST(ToLower, UsesFullLanguageNeutralMappings) {
  // Lowering may change the length, as U+0130 becomes i followed by U+0307. Bytes that are not
  // UTF-8 pass through unchanged while the letters around them are still lowered.
  const TextCase cases[] = {
      {"ASCII", "LIVE Horses 0401", "live horses 0401"},
      {"capital sharp s and umlaut", "GROẞE Ä", "große ä"},
      {"dotted capital I becomes i with a combining dot", "\u0130", "i\u0307"},
      {"plain I is i whatever the process locale", "I", "i"},
      {"final sigma", "ΟΔΟΣ", "οδος"},
      {"Devanagari has no case", "दूध", "दूध"},
      {"bytes that are not UTF-8 are kept",
       "É\xff"
       "B",
       "é\xff"
       "b"},
      {"empty", "", ""},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.proves);
    EXPECT_EQ(to_lower(c.text), c.expected);
  }
}

// ICU's default locale follows the environment; a Turkish one must not change the mapping.
TEST(ToLower, IgnoresTheDefaultLocale) {
  UErrorCode status = U_ZERO_ERROR;
  // Copied into a std::string before the default is changed, so the restore below does not rely on
  // what uloc_getDefault's pointer shows afterwards.
  const std::string previous = uloc_getDefault();
  uloc_setDefault("tr_TR", &status);
  ASSERT_TRUE(U_SUCCESS(status));
  EXPECT_EQ(to_lower("\u0130STANBUL I"), "i\u0307stanbul i");
  EXPECT_EQ(capitalize("\u0130STANBUL I"), "\u0130stanbul i");
  // Restores the saved default. The EXPECTs above don't return on failure, so this runs whenever
  // setting tr_TR succeeded, and later tests see the locale they started with.
  uloc_setDefault(previous.c_str(), &status);
}

TEST(Capitalize, TitleCasesTheFirstCharacterAndLowersTheRest) {
  // Only the first character gets its title-case mapping, and only if it has one, so "(a) live"
  // stays as it is. The mapping can grow the text, as ß becomes Ss, and a digraph takes its title
  // form U+01C5 rather than the capital U+01C4.
  const TextCase cases[] = {
      {"ASCII", "live HORSES", "Live horses"},
      {"nan", "nan", "Nan"},
      {"a leading bracket is left alone, the next letter too", "(a) live", "(a) live"},
      {"a leading digit", "4 horses", "4 horses"},
      {"an accented first letter", "élan VITAL", "Élan vital"},
      {"sharp s takes its full title mapping", "ßtraße", "Sstraße"},
      {"a digraph takes its title-case form", "\u01C6emal", "\u01C5emal"},
      {"Greek with a final sigma", "ΟΔΟΣ", "Οδος"},
      {"bytes that are not UTF-8 are kept",
       "é\xff"
       "B",
       "É\xff"
       "b"},
      {"empty", "", ""},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.proves);
    EXPECT_EQ(capitalize(c.text), c.expected);
  }
}

TEST(PackedAsciiCode, KeepsValueAndLength) {
  // The packed form is the number times 16 plus its digit count. For example, "0401" gives
  // 401*16+4 = 6420 and "000401" gives 6422, so equal values with different leading zeros stay
  // apart. Eight digits at most keep the length within the low four bits, and the largest value,
  // 99999999*16+8 = 1599999992, fits in 32 bits.
  const struct {
    const char* proves;
    const char* code;
    std::optional<std::uint32_t> packed;
  } cases[] = {
      {"a heading", "0401", 401 * 16 + 4},
      {"leading zeros count in the length", "000401", 401 * 16 + 6},
      {"eight digits, the most", "99999999", 99999999u * 16 + 8},
      {"nine digits are too many", "123456789", std::nullopt},
      {"empty", "", std::nullopt},
      {"other digits", "\u0966\u096A\u0966\u0967", std::nullopt},
      {"a letter", "04a1", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proves);
    EXPECT_EQ(packed_ascii_code(c.code), c.packed);
  }
}

}  // namespace
}  // namespace tarivo
