// The text of a cell as a worksheet's XML holds it: how long it may grow while it is read, and
// the number that a numeric cell's text stands for. Internal to the reader.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "core/cell_value.h"
#include "core/spreadsheet/limits.h"
#include "core/spreadsheet/value_bounds.h"

namespace tarivo::xlsx {

// The most bytes of character data, as the XML parser delivers it, that a cell's text of
// MAX_CELL_UNITS can take: every unit written as a 7-byte _xHHHH_ escape. A cell whose text grows
// beyond it is too long whatever it holds, so a reader stops keeping it there.
inline constexpr std::size_t MAX_CELL_XML_BYTES = 7 * MAX_CELL_UNITS;

// Returns the value of a numeric cell's stored text: a whole number for an integer literal that
// fits in int64 ("8471", "-3"); the text of its decimal digits, with a leading minus sign and
// without leading zeros, for an integer literal too large for int64 ("12345678901234567890"), since
// a floating number would change its digits; a floating number for any other number ("18.5",
// "1E3"): 0 for one too close to 0 for a double ("1e-400"), as spreadsheet programs read it, and
// an infinity for one too large ("1e400"), which the caller refuses or shows; nothing when the
// text is not a number. Surrounding whitespace is ignored.
//   parse_number("+007") == CellValue(7), parse_number("-0099999999999999999999") ==
//   CellValue("-99999999999999999999"), parse_number("-1e-400") == CellValue(0.0)
std::optional<CellValue> parse_number(std::string_view text);

}  // namespace tarivo::xlsx
