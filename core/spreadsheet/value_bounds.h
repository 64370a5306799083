// The bounds of a cell's value, whatever the file format: the longest text and the numbers a cell
// can hold, with the messages that refuse a workbook beyond them, naming the cell. Both readers
// check their cells here, so a workbook that one format refuses the other refuses too.
#pragma once

#include <cstdint>
#include <string_view>

namespace tarivo {

// Returns whether `text`, valid UTF-8, is longer than a cell holds: more than MAX_CELL_UNITS
// UTF-16 code units.
//   exceeds_cell_length(std::string(32768, 'a')) == true
bool exceeds_cell_length(std::string_view text);

// Throws Error (CELL_TOO_LONG_MESSAGE) for the cell at 0-based `column` and `row`.
//   refuse_long_cell(1, 6)  // "... cell B7 holds more than 32767 characters, ..."
[[noreturn]] void refuse_long_cell(std::uint32_t column, std::uint32_t row);

// Throws Error (NUMBER_TOO_LARGE_MESSAGE) for the cell at `column` and `row`, whose number is
// stored as `written` ("1e400").
//   refuse_large_number(0, 0, "1e400")  // "... cell A1 holds the number \"1e400\", ..."
[[noreturn]] void refuse_large_number(std::uint32_t column, std::uint32_t row,
                                      std::string_view written);

// Checks a number that a file stores as a binary double: an infinity is refused as larger than a
// spreadsheet holds (NUMBER_TOO_LARGE_MESSAGE, "infinity" or "-infinity"), a NaN as no number
// (INVALID_VALUE_MESSAGE, "NaN"); every finite double passes.
//   check_stored_number(HUGE_VAL, 2, 3)  // throws: cell C4 holds the number "infinity", ...
void check_stored_number(double number, std::uint32_t column, std::uint32_t row);

}  // namespace tarivo
