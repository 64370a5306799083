// The text rules that turn cells into the texts a catalogue stores, and the Unicode case helpers
// shared by the import, the searches and the window. All text is UTF-8.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/cell_value.h"

namespace tarivo {

// The lengths, in characters, that a valid HSN code may have. Five and seven digits are invalid.
inline constexpr std::array<std::size_t, 3> ALLOWED_HSN_LENGTHS{4, 6, 8};

// Returns the cell's text form with every run of Unicode whitespace turned into one space and
// leading and trailing whitespace removed.
//   normalize_text(CellValue{"  Live\tanimals \n horses "}) == "Live animals horses"
//   normalize_text(CellValue{}) == "nan"
std::string normalize_text(const CellValue& cell);

// Returns the first code of 4, 6 or 8 Unicode decimal digits in the cell's text form, or "" when
// there is none. Runs of digits are cut into candidates of at most 8 digits; candidates of 5 or 7
// digits are skipped.
//   extract_hsn(CellValue{"HSN 8471 30 10"}) == "8471"
//   extract_hsn(CellValue{"123456789"}) == "12345678"
//   extract_hsn(CellValue{84713010.0}) == "84713010"
//   extract_hsn(CellValue{401}) == ""
std::string extract_hsn(const CellValue& cell);

// Returns `text` with ICU's full lower-case mapping for the root locale, whatever the process
// locale is.   to_lower("GROẞE Ä") == "große ä"
std::string to_lower(std::string_view text);

// Returns `text` with its first character in title case and every other character in lower case.
//   capitalize("live HORSES") == "Live horses";   capitalize("(a) live") == "(a) live"
std::string capitalize(std::string_view text);

// Returns the number of characters (code points) in valid UTF-8 `text`.
std::size_t utf8_length(std::string_view text);

// Returns whether `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

}  // namespace tarivo
