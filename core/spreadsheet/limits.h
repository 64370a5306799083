// The bounds of a worksheet, whatever its file format: the one home of each, for the readers,
// the writer and the import that reserves room for a sheet's rows.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarivo {

// A worksheet has rows 1 to 1048576 and columns A to XFD, as Excel 2007 and later have them; an
// .xls sheet stops at 65,536 rows and column IV, well inside.
inline constexpr std::uint32_t MAX_ROWS = 1'048'576;
inline constexpr std::uint32_t MAX_COLUMNS = 16'384;

// The longest text a cell holds, in UTF-16 code units as spreadsheet programs count them.
inline constexpr std::size_t MAX_CELL_UNITS = 32'767;

}  // namespace tarivo
