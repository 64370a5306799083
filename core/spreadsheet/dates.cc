/*
 * Converts between spreadsheet date serials, ISO 8601 texts and DateTime values by way of a day
 * count since 1970-01-01. days_from_civil maps a calendar date to that count, and
 * from_days_and_seconds maps a count plus seconds of the day back, refusing years outside 1 to
 * 9999. serial_date_time splits a serial into whole days and seconds before adding its system's
 * epoch. The ISO parsers move one cursor `at` through read_digits and read_time, then require that
 * only a zone suffix remains. clock_text formats seconds of the day for both the fraction path and
 * the ISO time path.
 */
#include "core/spreadsheet/dates.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace tarivo {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t days_from_civil(std::int64_t year, int month, int day) {
  // Counting years from March puts 29 February at the end of a year, so the month formula below
  // needs no leap case; January 2024 is counted in year 2023.
  year -= month <= 2 ? 1 : 0;
  // Floor division by 400 even for negative years, so that year_of_era stays within 0 to 399.
  std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  auto year_of_era = static_cast<unsigned>(year - era * 400);
  // Months are numbered from March as 0, and (153 * m + 2) / 5 is the number of days before month
  // m; for January (m = 10) that is 306.
  unsigned day_of_year = (153 * static_cast<unsigned>(month > 2 ? month - 3 : month + 9) + 2) / 5 +
                         static_cast<unsigned>(day) - 1;
  unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // 146097 days make 400 Gregorian years; 719468 moves the count's origin from 0000-03-01 to
  // 1970-01-01.
  return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

// The inverse of days_from_civil. `seconds` is taken to lie within 0 to 86399, and the callers
// keep it there.
std::optional<DateTime> from_days_and_seconds(std::int64_t days, std::int64_t seconds) {
  days += 719468;
  std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  auto day_of_era = static_cast<unsigned>(days - era * 146097);
  unsigned year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  std::int64_t year = static_cast<std::int64_t>(year_of_era) + era * 400;
  unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  unsigned shifted_month = (5 * day_of_year + 2) / 153;
  unsigned day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  unsigned month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  // Undoes the March-based year, since January and February belong to the next calendar year.
  if (month <= 2) ++year;
  if (year < 1 || year > 9999) return std::nullopt;
  return DateTime{static_cast<int>(year),
                  static_cast<int>(month),
                  static_cast<int>(day),
                  static_cast<int>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60),
                  static_cast<int>(seconds % 60)};
}

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // `month` must be 1 to 12, which parse_iso_date_time checks before calling this.
  return month == 2 && is_leap(year) ? 29 : DAYS[month - 1];
}

// Reads exactly `width` digits at text[at] into `value`.
bool read_digits(std::string_view text, std::size_t& at, std::size_t width, int& value) {
  // On failure `value` may hold some of the digits and `at` is left unchanged; on success `at`
  // moves past the digits.
  if (at + width > text.size()) return false;
  value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    if (!is_digit(text[at + i])) return false;
    value = value * 10 + (text[at + i] - '0');
  }
  at += width;
  return true;
}

constexpr std::int64_t SECONDS_PER_DAY = 86400;

// 'HH:MM:SS' of a second of the day, the last second standing for any later one.
std::string clock_text(std::int64_t seconds) {
  // A time that rounds up to 86400 shows as 23:59:59 rather than 00:00:00.
  seconds = std::min(seconds, SECONDS_PER_DAY - 1);
  char buffer[16];
  const int length =
      std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                    static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  return std::string(buffer, static_cast<std::size_t>(length));
}

// Reads "HH:MM[:SS[.fff]]" at text[at]; fills seconds of the day, rounded (86400 for a time that
// rounds up to midnight).
bool read_time(std::string_view text, std::size_t& at, std::int64_t& seconds) {
  int hour = 0, minute = 0, second = 0;
  // Hours and minutes must each be exactly two digits, so "9:30" is refused; `at` may have moved
  // when this fails, and callers do not reuse it.
  if (!read_digits(text, at, 2, hour) || at >= text.size() || text[at++] != ':' ||
      !read_digits(text, at, 2, minute)) {
    return false;
  }
  double fraction = 0;
  if (at < text.size() && text[at] == ':') {
    ++at;
    if (!read_digits(text, at, 2, second)) return false;
    // Either '.' or ',' separates the fraction. Its digits are read as 0.fff and only decide
    // whether the seconds round up.
    if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
      std::size_t start = at++;
      while (at < text.size() && is_digit(text[at])) ++at;
      std::string digits = "0." + std::string(text.substr(start + 1, at - start - 1));
      std::from_chars(digits.data(), digits.data() + digits.size(), fraction);
    }
  }
  // The ranges are checked after every field has been read. 23:59:59.5 gives 86400, which callers
  // either carry into the next day or clamp.
  if (hour > 23 || minute > 59 || second > 59) return false;
  seconds = hour * 3600 + minute * 60 + second + (fraction >= 0.5 ? 1 : 0);
  return true;
}

// Whether `rest`, what follows a time, is empty or a zone suffix ("Z", "+05:30"). The zone is
// ignored: the cell shows the wall-clock time that was written.
bool is_zone_suffix(std::string_view rest) {
  return rest.empty() || rest == "Z" || ((rest[0] == '+' || rest[0] == '-') && rest.size() <= 6);
}

}  // namespace

std::optional<DateTime> serial_date_time(double serial, DateSystem system) {
  // Beyond these every date falls outside years 1 to 9999 in both systems.
  if (!(serial > -800000.0 && serial < 3000000.0)) return std::nullopt;
  // Rounding the whole serial to seconds first lets a time such as x.9999999 carry into the next
  // day. 45383.5 gives 3921091200 seconds, that is day 45383 plus 43200 seconds.
  auto total = static_cast<std::int64_t>(std::llround(serial * 86400.0));
  // Floor division keeps the time of day within 0 to 86399 for negative serials: -0.25 becomes day
  // -1 at 64800 seconds (18:00).
  std::int64_t day = total >= 0 ? total / 86400 : -((-total + 86399) / 86400);
  std::int64_t seconds = total - day * 86400;
  if (system == DateSystem::from_1904) {
    return from_days_and_seconds(days_from_civil(1904, 1, 1) + day, seconds);
  }
  // Serial 60 is the nonexistent 1900-02-29. It is built directly, since no real calendar date
  // matches it.
  if (day == 60) {
    return DateTime{1900,
                    2,
                    29,
                    static_cast<int>(seconds / 3600),
                    static_cast<int>(seconds / 60 % 60),
                    static_cast<int>(seconds % 60)};
  }
  // Spreadsheet programs count a 29 February 1900, so serials after it are one day ahead.
  std::int64_t epoch = day < 60 ? days_from_civil(1899, 12, 31) : days_from_civil(1899, 12, 30);
  // Serial 1 gives 1899-12-31 + 1 = 1900-01-01; serial 61 gives 1899-12-30 + 61 = 1900-03-01.
  return from_days_and_seconds(epoch + day, seconds);
}

std::optional<std::string> time_of_day_text(double fraction) {
  // The negated test also refuses NaN. 0.99999537 rounds to 86400 seconds, which clock_text shows
  // as 23:59:59.
  if (!(fraction >= 0.0 && fraction < 1.0)) return std::nullopt;
  return clock_text(std::llround(fraction * static_cast<double>(SECONDS_PER_DAY)));
}

std::optional<CellValue> date_formatted_value(double serial, DateSystem system) {
  // A serial in [0, 1) becomes time text before the date path is tried, so 0.5 never turns into a
  // date in 1899 or 1904.
  if (std::optional<std::string> time = time_of_day_text(serial)) return CellValue(*time);
  if (std::optional<DateTime> date = serial_date_time(serial, system)) return CellValue(*date);
  return std::nullopt;
}

std::optional<DateTime> parse_iso_date_time(std::string_view text) {
  std::size_t at = 0;
  std::int64_t seconds = 0;
  int year = 0, month = 0, day = 0;
  if (!read_digits(text, at, 4, year) || at >= text.size() || text[at++] != '-' ||
      !read_digits(text, at, 2, month) || at >= text.size() || text[at++] != '-' ||
      !read_digits(text, at, 2, day)) {
    return std::nullopt;
  }
  // The day is checked against its month and leap year before converting, so 2023-02-29 is refused
  // rather than rolled into March.
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) {
    return std::nullopt;
  }
  std::int64_t days = days_from_civil(year, month, day);
  // Without a 'T' or a space the date stands at midnight, and whatever follows must be a zone
  // suffix.
  if (at < text.size() && (text[at] == 'T' || text[at] == ' ')) {
    ++at;
    if (!read_time(text, at, seconds)) return std::nullopt;
  }
  if (!is_zone_suffix(text.substr(at))) return std::nullopt;
  // A time that rounded up to 86400 moves into the next day: 2021-12-31T23:59:59.7 becomes
  // 2022-01-01 00:00:00.
  if (seconds == SECONDS_PER_DAY) {
    ++days;
    seconds = 0;
  }
  // A day rolled past 9999-12-31 is refused here by the year range.
  return from_days_and_seconds(days, seconds);
}

std::optional<std::string> parse_iso_time_of_day(std::string_view text) {
  std::size_t at = 0;
  std::int64_t seconds = 0;
  // The text must start with the time itself, so a date in front of it makes read_time fail.
  if (!read_time(text, at, seconds) || !is_zone_suffix(text.substr(at))) return std::nullopt;
  return clock_text(seconds);
}

}  // namespace tarivo
