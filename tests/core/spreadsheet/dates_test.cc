// Tests of dates and times as spreadsheets hold them: serial numbers in both date systems, with
// the 1900 system's day that never was, the time of day of a fraction, what a date format shows,
// and ISO 8601 texts.
#include "core/spreadsheet/dates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace tarivo {
namespace {

// "YYYY-MM-DD HH:MM:SS", or "none", so that a failure shows the date it got.
std::string text_of(const std::optional<DateTime>& date) {
  if (!date) return "none";
  // snprintf cuts the text at the buffer's size rather than writing past it.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", date->year, date->month,
                date->day, date->hour, date->minute, date->second);
  return buffer;
}

// One second as a fraction of a day of 86400 seconds, used to build serials that lie a fraction of
// a second to either side of a whole second.
constexpr double SECOND = 1.0 / 86400.0;
// The non-finite inputs are NaN and infinity, each expected to give no date.
constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();
constexpr double INFINITE = std::numeric_limits<double>::infinity();

// In the 1900 system serial 0 is 1899-12-31, and serial 60 is the 29 February 1900 that the count
// holds, so that 61 lands on 1 March. In the 1904 system serial 0 is 1904-01-01, and negative
// serials run back to year 1. The same moment lies 1462 serials lower there: 45383.5 and 45383.5 -
// 1462 are both 2024-04-01 12:00, and 2958465 - 1462 = 2957003 is 9999-12-31 in each.
TEST(SerialDateTime, CountsDaysInEitherSystem) {
  struct Case {
    const char* proves;
    double serial;
    DateSystem system;
    const char* date;
  };
  const Case cases[] = {
      {"serial 1 is the first day of 1900", 1, DateSystem::from_1900, "1900-01-01 00:00:00"},
      {"serial 0 is the day before it", 0, DateSystem::from_1900, "1899-12-31 00:00:00"},
      {"serial 59 is the last real day of February 1900", 59, DateSystem::from_1900,
       "1900-02-28 00:00:00"},
      {"serial 60 is the 29 February 1900 that spreadsheet programs count", 60,
       DateSystem::from_1900, "1900-02-29 00:00:00"},
      {"serial 60 keeps its time of day", 60.25, DateSystem::from_1900, "1900-02-29 06:00:00"},
      {"serial 61 is 1 March 1900", 61, DateSystem::from_1900, "1900-03-01 00:00:00"},
      {"a serial with half a day", 45383.5, DateSystem::from_1900, "2024-04-01 12:00:00"},
      {"a whole serial is midnight", 45383, DateSystem::from_1900, "2024-04-01 00:00:00"},
      {"the last day of year 9999", 2958465, DateSystem::from_1900, "9999-12-31 00:00:00"},
      {"serial 0 in the 1904 system is its first day", 0, DateSystem::from_1904,
       "1904-01-01 00:00:00"},
      {"serial 1 in the 1904 system", 1, DateSystem::from_1904, "1904-01-02 00:00:00"},
      {"the 1904 system runs 1462 days behind", 45383.5 - 1462, DateSystem::from_1904,
       "2024-04-01 12:00:00"},
      {"the 1904 system has no day that never was", 1520, DateSystem::from_1904,
       "1908-02-29 00:00:00"},
      {"a negative serial in the 1904 system is a day before 1904", -1, DateSystem::from_1904,
       "1903-12-31 00:00:00"},
      {"the first day of year 1 in the 1904 system", -695055, DateSystem::from_1904,
       "0001-01-01 00:00:00"},
      {"the last day of year 9999 in the 1904 system", 2957003, DateSystem::from_1904,
       "9999-12-31 00:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proves);
    EXPECT_EQ(text_of(serial_date_time(c.serial, c.system)), c.date);
  }
}

// The serial is rounded to a whole second before it is split into a day and a time. That is why
// 86399.7 seconds into day 1 carries to the next midnight, and why 60 less 0.3 s still reaches the
// 29 February of the count. A third of a day, 28800 seconds, is not exact in binary but still
// shows as 08:00:00.
TEST(SerialDateTime, RoundsToTheNearestSecond) {
  struct Case {
    const char* proves;
    double serial;
    const char* date;
  };
  const Case cases[] = {
      {"less than half a second rounds down", 1 + 1.4 * SECOND, "1900-01-01 00:00:01"},
      {"more than half a second rounds up", 1 + 1.6 * SECOND, "1900-01-01 00:00:02"},
      {"a third of a day is 08:00:00 despite its binary fraction", 1 + 1.0 / 3,
       "1900-01-01 08:00:00"},
      {"rounding up carries into the next day", 1 + 86399.7 * SECOND, "1900-01-02 00:00:00"},
      {"rounding up to serial 60 reaches the day that never was", 60 - 0.3 * SECOND,
       "1900-02-29 00:00:00"},
      {"rounding up past serial 60 reaches 1 March", 61 - 0.3 * SECOND, "1900-03-01 00:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proves);
    EXPECT_EQ(text_of(serial_date_time(c.serial, DateSystem::from_1900)), c.date);
  }
}

// Past 9999-12-31 (serial 2958466 in the 1900 system, 2957004 in the 1904 one), before 0001-01-01,
// and for huge or non-finite serials, the result is nullopt rather than some date.
TEST(SerialDateTime, RefusesWhatLiesOutsideTheCalendar) {
  struct Case {
    const char* proves;
    double serial;
    DateSystem system;
  };
  const Case cases[] = {
      {"the first day of year 10000", 2958466, DateSystem::from_1900},
      {"the first day of year 10000 in the 1904 system", 2957004, DateSystem::from_1904},
      {"the last day of year 0 in the 1904 system", -695056, DateSystem::from_1904},
      {"a huge serial", 1e300, DateSystem::from_1900},
      {"a huge negative serial", -1e300, DateSystem::from_1904},
      {"infinity", INFINITE, DateSystem::from_1900},
      {"not a number", NOT_A_NUMBER, DateSystem::from_1900},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proves);
    EXPECT_EQ(text_of(serial_date_time(c.serial, c.system)), "none");
  }
}

// Only fractions in [0, 1) have a time of day. Rounding to the second never reaches 24:00:00:
// 0.99999537 is about 86399.6 seconds and std::nextafter(1.0, 0.0) is less than a second short of
// 1, and both show 23:59:59. 0.3958333333 is 34199.99999 seconds, which rounds to 34200, or
// 09:30:00.
TEST(TimeOfDayText, ShowsAFractionOfADayToTheSecond) {
  struct Case {
    const char* proves;
    double fraction;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"midnight", 0, "00:00:00"},
      {"noon", 0.5, "12:00:00"},
      {"half past nine, rounded", 0.3958333333, "09:30:00"},
      {"less than half a second rounds down", 1.4 * SECOND, "00:00:01"},
      {"more than half a second rounds up", 1.6 * SECOND, "00:00:02"},
      {"the last second of the day", 86399 * SECOND, "23:59:59"},
      {"within half a second of midnight stays in its day", 0.99999537, "23:59:59"},
      {"the largest fraction below 1 stays in its day", std::nextafter(1.0, 0.0), "23:59:59"},
      {"a whole day is no time of day", 1, std::nullopt},
      {"a negative fraction", -0.25, std::nullopt},
      {"a date", 45383.5, std::nullopt},
      {"not a number", NOT_A_NUMBER, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proves);
    EXPECT_EQ(time_of_day_text(c.fraction), c.text);
  }
}

// A serial below 1 becomes the text of a time of day in either system, even though 0 in the 1904
// system is otherwise 1904-01-01. From 1 up it becomes a DateTime, and a serial outside the
// calendar gives nullopt, so the cell keeps its number. 0.999999 is 86399.91 seconds, which would
// round to midnight, but it stays 23:59:59.
TEST(DateFormattedValue, ShowsATimeBelowOneAndADateFromOne) {
  struct Case {
    const char* proves;
    double serial;
    DateSystem system;
    // nullopt means that no date value replaces the number.
    std::optional<CellValue> value;
  };
  const Case cases[] = {
      {"a fraction is a time of day as text", 0.5, DateSystem::from_1900, CellValue("12:00:00")},
      {"a fraction is a time of day in the 1904 system too", 0.5, DateSystem::from_1904,
       CellValue("12:00:00")},
      {"serial 0 is midnight, not 1904-01-01", 0, DateSystem::from_1904, CellValue("00:00:00")},
      {"just below 1 stays before midnight", 0.999999, DateSystem::from_1900,
       CellValue("23:59:59")},
      {"serial 1 is a date", 1, DateSystem::from_1900, CellValue(DateTime{1900, 1, 1})},
      {"a whole serial is a date", 45383, DateSystem::from_1900, CellValue(DateTime{2024, 4, 1})},
      {"a serial with a time is a date-time", 45383.5, DateSystem::from_1900,
       CellValue(DateTime{2024, 4, 1, 12, 0, 0})},
      {"the 1904 system counts from its own day", 1, DateSystem::from_1904,
       CellValue(DateTime{1904, 1, 2})},
      {"beyond the calendar the number stays a number", 1e7, DateSystem::from_1900, std::nullopt},
      {"not a number", NOT_A_NUMBER, DateSystem::from_1900, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proves);
    EXPECT_EQ(date_formatted_value(c.serial, c.system), c.value);
  }
}

// The grammar is YYYY-MM-DD, then optionally a T or a space and HH:MM with optional :SS and a
// fraction after a point or a comma. The fraction rounds half up to a whole second, and the carry
// runs through the date: 23:59:59.7 on 2021-12-31 becomes 2022-01-01 00:00:00. A Z or an offset is
// read and then dropped, and the time is not shifted by it.
TEST(ParseIsoDateTime, ReadsADateWithAnOptionalTime) {
  struct Case {
    const char* proves;
    std::string_view text;
    const char* date;
  };
  const Case cases[] = {
      {"a date alone is midnight", "2021-01-01", "2021-01-01 00:00:00"},
      {"a date and time", "2021-01-01T10:20:30", "2021-01-01 10:20:30"},
      {"a space for the T", "2021-01-01 10:20:30", "2021-01-01 10:20:30"},
      {"hours and minutes alone", "2021-01-01T10:20", "2021-01-01 10:20:00"},
      {"fractional seconds below a half round down", "2021-01-01T10:20:30.4",
       "2021-01-01 10:20:30"},
      {"fractional seconds from a half round up", "2021-01-01T10:20:30.5", "2021-01-01 10:20:31"},
      {"a decimal comma", "2021-01-01T10:20:30,6", "2021-01-01 10:20:31"},
      {"many fractional digits", "2021-01-01T10:20:30.123456789", "2021-01-01 10:20:30"},
      {"rounding up carries into the next year", "2021-12-31T23:59:59.7", "2022-01-01 00:00:00"},
      {"the zone Z is ignored", "2021-01-01T10:20:30Z", "2021-01-01 10:20:30"},
      {"an offset east is ignored", "2021-01-01T10:20:30+05:30", "2021-01-01 10:20:30"},
      {"an offset west is ignored", "2021-01-01T10:20:30-08:00", "2021-01-01 10:20:30"},
      {"a zone after the date alone", "2021-01-01Z", "2021-01-01 00:00:00"},
      {"a leap day", "2024-02-29", "2024-02-29 00:00:00"},
      {"a leap day of a year divisible by 400", "2000-02-29", "2000-02-29 00:00:00"},
      {"the first day of the calendar", "0001-01-01", "0001-01-01 00:00:00"},
      {"the last second of the calendar", "9999-12-31T23:59:59", "9999-12-31 23:59:59"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proves);
    EXPECT_EQ(text_of(parse_iso_date_time(c.text)), c.date);
  }
}

// Dates must exist in the Gregorian calendar, so 1900-02-29 is refused here although serial 60
// shows it. Year 0 is refused, and so is a fraction that rounds past 9999-12-31T23:59:59. The
// digit counts are exact, and nothing may come before or after the text.
TEST(ParseIsoDateTime, RefusesWhatIsNoDate) {
  struct Case {
    const char* proves;
    std::string_view text;
  };
  const Case cases[] = {
      {"29 February of a common year", "2023-02-29"},
      {"29 February 1900, which the serial count has but the calendar has not", "1900-02-29"},
      {"month 13", "2021-13-01"},
      {"month 0", "2021-00-10"},
      {"day 32", "2021-01-32"},
      {"31 April", "2021-04-31"},
      {"day 0", "2021-01-00"},
      {"year 0", "0000-01-01"},
      {"rounding past the last second of the calendar", "9999-12-31T23:59:59.5"},
      {"a one-digit month", "2021-1-01"},
      {"a two-digit year", "21-01-01"},
      {"slashes", "2021/01/01"},
      {"hour 24", "2021-01-01T24:00:00"},
      {"minute 60", "2021-01-01T10:60"},
      {"second 60", "2021-01-01T10:20:60"},
      {"an hour without minutes", "2021-01-01T10"},
      {"a T without a time", "2021-01-01T"},
      {"text after the date", "2021-01-01X"},
      {"text after the time", "2021-01-01T10:20:30 extra"},
      {"a time alone", "10:20:30"},
      {"whitespace around it, which the caller trims", " 2021-01-01"},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proves);
    EXPECT_EQ(text_of(parse_iso_date_time(c.text)), "none");
  }
}

// This reads the time part of an ISO text without a date and gives its text. Unlike the date-time
// parser, which has a next day to carry into, it keeps 23:59:59.9 at 23:59:59.
TEST(ParseIsoTimeOfDay, ReadsATimeAlone) {
  struct Case {
    const char* proves;
    std::string_view text;
    // nullopt marks a text that is refused.
    std::optional<std::string> time;
  };
  const Case cases[] = {
      {"hours, minutes and seconds", "10:20:30", "10:20:30"},
      {"hours and minutes", "10:20", "10:20:00"},
      {"fractional seconds round, the zone is ignored", "10:20:30.6Z", "10:20:31"},
      {"an offset is ignored", "09:05:00+05:30", "09:05:00"},
      {"within half a second of midnight stays in its day", "23:59:59.9", "23:59:59"},
      {"hour 24", "24:00", std::nullopt},
      {"minute 60", "10:60", std::nullopt},
      {"a one-digit hour", "1:20", std::nullopt},
      {"text after it", "10:20:30X", std::nullopt},
      {"dashes", "10-20-30", std::nullopt},
      {"a date", "2021-01-01", std::nullopt},
      {"a date and time", "2021-01-01T10:20:30", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proves);
    EXPECT_EQ(parse_iso_time_of_day(c.text), c.time);
  }
}

}  // namespace
}  // namespace tarivo
