#include "core/spreadsheet/xlsx/cell_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "core/spreadsheet/xlsx/xml_space.h"
#include "core/utf8.h"

namespace tarivo::xlsx {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether the well-formed decimal number `text` ("-0.00012e-400", "12E+3") is below 1 in
// magnitude: the exponent of its first significant digit is negative.
bool below_one(std::string_view text) {
  const std::size_t e = std::min(text.find_first_of("eE"), text.size());
  const std::string_view mantissa = text.substr(0, e);
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos) return true;  // zero
  // The first significant digit's power of ten, without the exponent.
  std::int64_t power = first < point ? static_cast<std::int64_t>(point - first) - 1
                                     : -static_cast<std::int64_t>(first - point);
  if (e < text.size()) {
    std::string_view exponent = text.substr(e + 1);
    const bool negative = !exponent.empty() && exponent.front() == '-';
    if (!exponent.empty() && (exponent.front() == '-' || exponent.front() == '+')) {
      exponent.remove_prefix(1);
    }
    // Saturates: a mantissa has fewer than 2^40 digits, so an exponent past 2^50 decides alone.
    std::int64_t value = 0;
    for (char c : exponent) value = std::min<std::int64_t>(value * 10 + (c - '0'), 1LL << 50);
    power += negative ? -value : value;
  }
  return power < 0;
}

}  // namespace

std::optional<CellValue> parse_number(std::string_view text) {
  text = trim_xml_space(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  std::size_t digits_from = text.front() == '-' ? 1 : 0;
  bool integer = text.size() > digits_from;
  for (std::size_t i = digits_from; i < text.size() && integer; ++i) integer = is_digit(text[i]);
  if (integer) {
    std::int64_t whole = 0;
    auto [end, error] = std::from_chars(first, last, whole);
    if (error == std::errc() && end == last) return CellValue(static_cast<long long>(whole));
    // Too large for int64: the digits are the value, and the catalogue reads codes from them.
    std::string_view digits = text.substr(digits_from);
    digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size() - 1));
    std::string value(digits_from, '-');
    value.append(digits);
    return CellValue(std::move(value));
  }
  // Only decimal numbers; from_chars would also take "inf", "nan" and hexadecimal forms.
  for (char c : text) {
    if (!is_digit(c) && c != '-' && c != '.' && c != 'e' && c != 'E' && c != '+') {
      return std::nullopt;
    }
  }
  double floating = 0;
  auto [end, error] = std::from_chars(first, last, floating);
  if (end != last) return std::nullopt;
  if (error == std::errc::result_out_of_range) {
    // A well-formed number beyond a double's range: from_chars leaves `floating` as it was, so
    // its digits tell whether it is too small, which reads as 0 as in spreadsheet programs, or
    // too large.
    if (below_one(text)) return CellValue(0.0);
    return CellValue(text.front() == '-' ? -HUGE_VAL : HUGE_VAL);
  }
  if (error != std::errc() || !std::isfinite(floating)) return std::nullopt;
  return CellValue(floating);
}

}  // namespace tarivo::xlsx
