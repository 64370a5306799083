// Cells in A1 notation, whatever the file format: a column's letters, a cell's name, and the
// column and row a reference stands for, within the worksheet bounds of limits.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarivo {

// Returns the letters of the 0-based `column` as spreadsheet programs name it: A to Z, then AA.
// Every column has letters, those past XFD included.
//   column_name(0) == "A";   column_name(27) == "AB";   column_name(16383) == "XFD"
std::string column_name(std::uint32_t column);

// Returns the name of the cell at the 0-based `column` and `row`: its column's letters, then its
// 1-based row number.
//   cell_name(1, 6) == "B7";   cell_name(16383, 1048575) == "XFD1048576"
std::string cell_name(std::uint32_t column, std::uint32_t row);

// Returns the 0-based column of the cell reference `reference`: one to four letters in either
// case, then a row number that row_of_number takes, nothing around them. Returns nothing when the
// reference is malformed or its column or row lies past the bounds (XFD, 1048576).
//   column_of_reference("B7") == 1;   column_of_reference("xfd1") == 16383
//   column_of_reference("XFE1") == std::nullopt;   column_of_reference("B") == std::nullopt
std::optional<std::uint32_t> column_of_reference(std::string_view reference);

// Returns the 0-based row of the 1-based row number `number`: one to seven ASCII digits, leading
// zeros allowed, of a value from 1 to 1048576. Returns nothing for any other text.
//   row_of_number("7") == 6;   row_of_number("0") == std::nullopt
std::optional<std::uint32_t> row_of_number(std::string_view number);

}  // namespace tarivo
