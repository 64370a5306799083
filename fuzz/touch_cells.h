// What the reader fuzzers do with each delivered row: touch every value, so that the sanitizers
// see any that is broken.
#pragma once

#include <cstddef>
#include <string>
#include <variant>

#include "core/spreadsheet/sheet_row.h"

namespace tarivo::fuzzing {

// Returns a sum over the row's columns, text sizes and date fields, which the caller keeps.
inline std::size_t touch_cells(const SheetRow& row) {
  std::size_t seen = row.index;
  for (const SheetCell& cell : row.cells) {
    seen += cell.column;
    if (const std::string* text = cell.value.text()) seen += text->size();
    if (const auto* date = std::get_if<DateTime>(&cell.value.value())) {
      seen += static_cast<std::size_t>(date->year + date->month + date->day + date->hour +
                                       date->minute + date->second);
    }
  }
  return seen;
}

}  // namespace tarivo::fuzzing
