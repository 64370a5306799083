// The styles part of a workbook, as far as reading values needs it: which cell styles carry a
// date or time number format. Internal to the reader.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/spreadsheet/xlsx/package.h"

namespace tarivo::xlsx {

// For each cell style (the s attribute of a cell), whether it formats numbers as dates.
class DateStyles {
 public:
  // Reads the cell styles of the styles part `part`.
  static DateStyles read(Package& package, std::string_view part);

  // False for styles that do not exist, as for a workbook without a styles part.
  bool is_date(std::uint32_t style) const { return style < dates_.size() && dates_[style] != 0; }

 private:
  std::vector<std::uint8_t> dates_;
};

}  // namespace tarivo::xlsx
