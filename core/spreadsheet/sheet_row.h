// The rows and cells that the worksheet reader delivers: what a caller of the reader sees of a
// worksheet, and what the worksheet part hands up to it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "core/cell_value.h"

namespace tarivo {

// One non-empty cell of a worksheet row: its 0-based column (A is 0, XFD is 16383) and its value.
// Cells arrive as:
//   shared or inline string, formula string result   text (rich-text runs joined, phonetic
//                                                    runs left out, _xHHHH_ escapes decoded)
//   <v>8471</v> (an integer literal)                 whole number (floating beyond int64)
//   <v>18.5</v>, <v>1E3</v>                          floating number
//   <v>1e-400</v> (too close to 0 for a double)      0, as spreadsheet programs read it
//   number with a date or time number format         date-time in the workbook's 1900 or 1904
//                                                    date system, rounded to the second
//   number with an elapsed-time format ([h]:mm:ss)   the number: a duration is no point in time
//   t="d" (ISO 8601)                                 date-time
//   t="b"                                            truth value
//   t="e" (error)                                    its text, e.g. "#N/A"
// Cells without a value (formatting only, a formula without a cached result) are not delivered.
// A number beyond a double ("1e400") or a text longer than the 32,767 characters a cell holds
// refuses the whole workbook, naming the cell: no spreadsheet program writes either.
struct SheetCell {
  // The `shared_string` of a cell whose text is not a shared string.
  static constexpr std::uint32_t NOT_SHARED = UINT32_MAX;

  std::uint32_t column = 0;
  CellValue value;
  // The index of the shared string that the cell's text is, or NOT_SHARED; cells with one index
  // hold one text, so a caller can derive what it needs from that text once.
  std::uint32_t shared_string = NOT_SHARED;
};

// One worksheet row: its 0-based row index and its cells in column order. Rows that hold no
// value are not delivered.
struct SheetRow {
  std::uint32_t index = 0;
  std::span<const SheetCell> cells;
};

// Called once per row that holds a value, in sheet order. The row's cells live only for the call.
// An exception thrown by the handler stops the read and reaches the caller unchanged.
using RowHandler = std::function<void(const SheetRow& row)>;

}  // namespace tarivo
