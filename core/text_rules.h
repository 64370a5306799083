// The text rules: a cell's text in normal form, Unicode whitespace and decimal digits, and the
// case helpers shared by the import, the searches and the window. All text is UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/cell_value.h"

namespace tarivo {

// Returns the cell's text form with every run of Unicode whitespace turned into one space and
// leading and trailing whitespace removed. Whitespace is the Unicode White_Space property: ASCII
// space, tab and line breaks, U+0085, the no-break spaces U+00A0 and U+202F, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+205F and U+3000; not the zero-width space U+200B nor the
// information separators U+001C..U+001F. Bytes that are not UTF-8 are kept as they are.
//   normalize_text(CellValue{"  Live\tanimals \n horses "}) == "Live animals horses"
//   normalize_text(CellValue{}) == "nan"
std::string normalize_text(const CellValue& cell);

// Returns whether the code point `c` is whitespace as the text rules count it: the Unicode
// White_Space property, as listed for normalize_text.
//   is_unicode_space(U'\u00A0') == true;   is_unicode_space(U'\u200B') == false
bool is_unicode_space(char32_t c);

// Returns `text` without its leading and trailing whitespace (is_unicode_space); whitespace inside
// stays as it is. A byte that is not UTF-8 ends the trim on its side.
//   trim("\u3000 live  animals\u00A0") == "live  animals"
std::string_view trim(std::string_view text);

// A run of decimal digits in a text: its byte offsets and how many digits (characters) it holds.
struct DigitRun {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t digits = 0;

  friend bool operator==(const DigitRun&, const DigitRun&) = default;
};

// Returns the first run of Unicode decimal digits (general category Nd, so Devanagari or
// fullwidth digits count like ASCII ones) that starts at or after byte `from` (a character start)
// of `text`, cut after `most` (at least 1) digits; nothing when no digit follows. A byte that is
// not UTF-8 ends a run. A run that was cut goes on at its end, where the next call finds the rest.
//   find_digit_run("HSN 8471 30") == DigitRun{4, 8, 4}
//   find_digit_run("123456789", 0, 8) == DigitRun{0, 8, 8}
//   find_digit_run("123456789", 8, 8) == DigitRun{8, 9, 1}
//   find_digit_run("कोड ०४") == DigitRun{10, 16, 2}
std::optional<DigitRun> find_digit_run(std::string_view text, std::size_t from = 0,
                                       std::size_t most = SIZE_MAX);

// Returns `text` with ICU's full lower-case mapping for the root locale, whatever the process
// locale is; bytes that are not UTF-8 pass through.   to_lower("GROẞE Ä") == "große ä"
std::string to_lower(std::string_view text);

// Returns `text` with its first character, whatever it is, in title case (full mapping: "ß"
// gives "Ss") and every other character in lower case (full mapping, root locale).
//   capitalize("live HORSES") == "Live horses";   capitalize("(a) live") == "(a) live"
std::string capitalize(std::string_view text);

// Returns whether every byte of `text` is below 0x80, so that it is plain ASCII.
bool is_ascii(std::string_view text);

// Returns a code of at most 8 ASCII digits as one number that keeps both its value and its
// length, so that equal numbers mean equal codes ("0101" and "000101" differ); nothing for any
// other text.   packed_ascii_code("0401") == 401 * 16 + 4;   packed_ascii_code("०४०१") == nullopt
std::optional<std::uint32_t> packed_ascii_code(std::string_view code);

}  // namespace tarivo
