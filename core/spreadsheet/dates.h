// Dates and times as spreadsheets hold them, whatever the file format: serial numbers counted in
// days from one of two starting days, and ISO 8601 texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/cell_value.h"

namespace tarivo {

// Which day serial 0 is: 1900-01-00 (that is 1899-12-31) in the 1900 system, which counts a
// 1900-02-29 that never was, or 1904-01-01 in the 1904 system of early Macintosh workbooks.
enum class DateSystem { from_1900, from_1904 };

// Returns the date-time of the serial number `serial` in `system`, rounded to the nearest second,
// or nothing when it lies outside years 1 to 9999 or is not a number. In the 1900 system serial 1
// is 1900-01-01, serial 60 the day 1900-02-29 that spreadsheet programs count although it never
// was, and serial 61 is 1900-03-01; in the 1904 system serial 0 is 1904-01-01.
//   serial_date_time(45383.5, DateSystem::from_1900) == DateTime{2024, 4, 1, 12, 0, 0}
//   serial_date_time(0.0, DateSystem::from_1904) == DateTime{1904, 1, 1}
std::optional<DateTime> serial_date_time(double serial, DateSystem system);

// Returns the text 'HH:MM:SS' of a time of day held as a fraction of a day in [0, 1), which is
// what a date- or time-formatted number below 1 is in either date system; nothing for any other
// number. It is rounded to the nearest second, but never past "23:59:59": a time within half a
// second of midnight stays in its day rather than becoming midnight, which would read as the
// start of the day or, carried into a date, as 1900-01-01 or 1904-01-02, digits that look like a
// code.
//   time_of_day_text(0.3958333333) == "09:30:00"
//   time_of_day_text(0.99999537) == "23:59:59" (23:59:59.6)
std::optional<std::string> time_of_day_text(double fraction);

// Returns the value of a number that a date or time format shows, in `system`: below 1 (and not
// negative) the time of day 'HH:MM:SS' as text (time_of_day_text), since such a number is a time
// in either date system and never a date whose year would pass for a code; otherwise its
// date-time (serial_date_time). Returns nothing beyond the calendar, where the number stays a
// number, as spreadsheet programs show it "####".
//   date_formatted_value(0.5, DateSystem::from_1900) == CellValue("12:00:00")
//   date_formatted_value(45383.0, DateSystem::from_1900) == CellValue(DateTime{2024, 4, 1})
std::optional<CellValue> date_formatted_value(double serial, DateSystem system);

// Returns the date-time of an ISO 8601 text as t="d" cells hold it, the whole of `text`:
// "YYYY-MM-DD", optionally followed by 'T' or a space and "HH:MM" or "HH:MM:SS" with optional
// fractional seconds (rounded to the second, into the next day at midnight) and a zone suffix
// ("Z", "+05:30"), which is ignored: the cell shows the wall-clock time that was written.
// Returns nothing when the text is not such a date or names no real day, a time alone and
// surrounding whitespace included.
//   parse_iso_date_time("2021-01-01T10:20:30") == DateTime{2021, 1, 1, 10, 20, 30}
//   parse_iso_date_time("2023-02-29") == std::nullopt
std::optional<DateTime> parse_iso_date_time(std::string_view text);

// Returns the time of day 'HH:MM:SS' of an ISO 8601 time alone as t="d" cells may hold it, the
// whole of `text`: "HH:MM" or "HH:MM:SS", with optional fractional seconds and zone suffix,
// rounded as time_of_day_text rounds. Returns nothing when the text is not a time alone.
//   parse_iso_time_of_day("10:20:30.6Z") == "10:20:31"
std::optional<std::string> parse_iso_time_of_day(std::string_view text);

}  // namespace tarivo
