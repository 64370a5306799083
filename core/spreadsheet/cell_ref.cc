/*
 * Converts between 0-based column and row indices and A1 names: letters count columns in bijective
 * base 26, and parsing checks the letters against MAX_COLUMNS before handing the rest to
 * row_of_number.
 */
#include "core/spreadsheet/cell_ref.h"

#include "core/spreadsheet/limits.h"

namespace tarivo {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string column_name(std::uint32_t column) {
  std::string letters;
  // In 64 bits, so that the last column of all still has a successor to count down from.
  for (std::uint64_t n = std::uint64_t{column} + 1; n > 0; n = (n - 1) / 26) {
    // For column 27, n is 28: (28-1)%26 gives 'B', then n becomes 1 and gives 'A', so "AB".
    letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
  }
  return letters;
}

std::string cell_name(std::uint32_t column, std::uint32_t row) {
  return column_name(column) + std::to_string(std::uint64_t{row} + 1);
}

std::optional<std::uint32_t> column_of_reference(std::string_view reference) {
  std::size_t at = 0;
  std::uint32_t column = 0;
  // At most four letters keeps column within 32 bits; a fifth letter is left for row_of_number,
  // which rejects it.
  while (at < reference.size() && at < 4) {
    char c = reference[at];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') break;
    column = column * 26 + static_cast<std::uint32_t>(c - 'A' + 1);
    ++at;
  }
  if (at == 0 || column > MAX_COLUMNS) return std::nullopt;
  if (!row_of_number(reference.substr(at))) return std::nullopt;
  // The letters count from 1 ("A" is 1), so the 0-based column is one less.
  return column - 1;
}

std::optional<std::uint32_t> row_of_number(std::string_view number) {
  // Seven digits keep row within 32 bits before the bounds check.
  if (number.empty() || number.size() > 7) return std::nullopt;
  std::uint32_t row = 0;
  for (char c : number) {
    if (!is_digit(c)) return std::nullopt;
    row = row * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (row < 1 || row > MAX_ROWS) return std::nullopt;
  return row - 1;
}

}  // namespace tarivo
