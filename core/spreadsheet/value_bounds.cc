/*
 * Checks a cell's text length and a stored double against the spreadsheet's limits, and throws the
 * Error that refuses the workbook, naming the cell through cell_name from its 0-based column and
 * row.
 */
#include "core/spreadsheet/value_bounds.h"

#include <cmath>
#include <string>

#include "core/error.h"
#include "core/spreadsheet/cell_ref.h"
#include "core/spreadsheet/limits.h"
#include "core/spreadsheet/messages.h"
#include "core/utf8.h"

namespace tarivo {

bool exceeds_cell_length(std::string_view text) {
  // A text of no more bytes than the limit has no more units; most are, and skip the count.
  return text.size() > MAX_CELL_UNITS && utf16_length(text) > MAX_CELL_UNITS;
}

void refuse_long_cell(std::uint32_t column, std::uint32_t row) {
  throw Error(fill_message(CELL_TOO_LONG_MESSAGE,
                           {cell_name(column, row), std::to_string(MAX_CELL_UNITS)}));
}

void refuse_large_number(std::uint32_t column, std::uint32_t row, std::string_view written) {
  throw Error(fill_message(NUMBER_TOO_LARGE_MESSAGE, {cell_name(column, row), written}));
}

void check_stored_number(double number, std::uint32_t column, std::uint32_t row) {
  // refuse_large_number never returns, so the NaN test below is reached only for a NaN or a finite
  // number.
  if (std::isinf(number)) refuse_large_number(column, row, number < 0 ? "-infinity" : "infinity");
  if (std::isnan(number)) {
    throw Error(fill_message(INVALID_VALUE_MESSAGE, {cell_name(column, row), "NaN", "number"}));
  }
}

}  // namespace tarivo
