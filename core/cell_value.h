// One worksheet cell as the workbook reader delivers it, and its text form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace tarivo {

// A calendar date and time of day, as a date-formatted or ISO date cell holds it.
struct DateTime {
  int year = 1900;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;

  friend bool operator==(const DateTime&, const DateTime&) = default;
};

// An empty cell.
struct Missing {
  friend bool operator==(Missing, Missing) = default;
};

// Exactly one of: missing, text, whole number, floating number, date-time or truth value.
// Each kind has its own constructor, so CellValue{"0401"} is text, CellValue{8471} a whole number
// and CellValue{18.0} a floating number.
class CellValue {
 public:
  using Value = std::variant<Missing, std::string, std::int64_t, double, DateTime, bool>;

  CellValue() = default;
  CellValue(Missing) {}
  CellValue(std::string text) : value_(std::move(text)) {}
  CellValue(std::string_view text) : value_(std::string(text)) {}
  CellValue(const char* text) : value_(std::string(text)) {}
  CellValue(int whole) : value_(std::int64_t{whole}) {}
  CellValue(long whole) : value_(std::int64_t{whole}) {}
  CellValue(long long whole) : value_(static_cast<std::int64_t>(whole)) {}
  CellValue(double floating) : value_(floating) {}
  CellValue(DateTime date_time) : value_(date_time) {}
  CellValue(bool truth) : value_(truth) {}

  const Value& value() const { return value_; }
  bool is_missing() const { return std::holds_alternative<Missing>(value_); }
  // The stored text of a text cell, or nullptr for every other kind.
  const std::string* text() const { return std::get_if<std::string>(&value_); }
  // Makes the value the text `text`, reusing the storage of a text it already holds, so a reader
  // that refills the same cells row after row does not allocate for each.
  //   cell.assign_text("0401"); *cell.text() == "0401"
  void assign_text(std::string_view text) {
    if (std::string* held = std::get_if<std::string>(&value_)) {
      held->assign(text);
    } else {
      value_.emplace<std::string>(text);
    }
  }

  friend bool operator==(const CellValue&, const CellValue&) = default;

 private:
  Value value_;
};

// The cell's text form, the one text every rule and message starts from:
//   text          as stored                       "0401" -> "0401"
//   whole number  decimal digits, '-' if negative 8471 -> "8471"
//   floating      shortest round-trip form, always with a fraction; exponent form at magnitudes
//                 of 1e16 and above or below 1e-4:  18.0 -> "18.0", 0.18 -> "0.18",
//                 1e16 -> "1e+16", 1.5e-05 -> "1.5e-05", -0.0 -> "-0.0"; infinities "inf" and
//                 "-inf", not-a-number "nan"
//   date-time     "2024-04-01 00:00:00"
//   truth value   "True" or "False"
//   missing       "nan"
std::string text_form(const CellValue& cell);

}  // namespace tarivo
