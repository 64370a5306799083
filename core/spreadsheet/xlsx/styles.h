// The styles part of a workbook, as far as reading values needs it: which cell styles carry a
// date or time number format. Internal to the reader.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/spreadsheet/xlsx/package.h"

namespace tarivo::xlsx {

// What a number format makes of a number.
enum class FormatKind {
  // Any number format that is neither of the below: "General", "0.00%", "#,##0;[Red]-#,##0".
  number,
  // A point in time: a y, m, d, h or s token outside quoted text, escapes and brackets.
  date,
  // An elapsed time such as "[h]:mm:ss": a span, not a point in time, so it stays a number (read
  // as a date it would move by four years between the 1900 and 1904 date systems).
  duration,
};

// The kind of a number format code.
//   format_kind("dd/mm/yyyy") == FormatKind::date
//   format_kind("[h]:mm:ss") == FormatKind::duration
//   format_kind("General") == FormatKind::number
FormatKind format_kind(std::string_view code);

// The kind of a built-in number format: ids 14 to 22, 45 and 47 are dates or times, 46
// ("[h]:mm:ss") a duration, every other id a number.
FormatKind builtin_format_kind(std::uint32_t id);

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
