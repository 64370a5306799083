/*
 * Turns each kind of cell value into its text form by visiting the variant with TextForm, which
 * hands each alternative to a helper. Whole numbers go through to_chars, and date-times through a
 * fixed printf pattern. Floating numbers take their shortest scientific text first, and its
 * decimal exponent decides whether that text or the fixed form is returned. Missing cells and
 * truth values become fixed words.
 */
#include "core/cell_value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <system_error>

namespace tarivo {
namespace {

std::string whole_text(std::int64_t whole) {
  // Twenty-four bytes hold the at most 20 characters of any int64, sign included.
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, whole);
  return std::string(buffer, end);
}

// The decimal exponent of the shortest scientific form: "1.5e-05" gives -5.
int exponent_of(const char* begin, const char* end) {
  const char* e = begin;
  while (e != end && *e != 'e') ++e;
  int exponent = 0;
  // Skips the 'e' and any '+' sign, because from_chars accepts a leading '-' but not '+': "1e+16"
  // reads 16 and "1.5e-05" reads -5.
  if (e != end) std::from_chars(e + (e[1] == '+' ? 2 : 1), end, exponent);
  return exponent;
}

// The shortest text that reads back as the same double, always showing it is a floating number:
// positional with a fractional part for exponents -4 to 15, scientific outside that range.
std::string floating_text(double floating) {
  // NaN and infinities must leave first: their text has no 'e', so they would reach the fixed
  // branch and gain ".0".
  if (std::isnan(floating)) return "nan";
  if (std::isinf(floating)) return floating < 0 ? "-inf" : "inf";
  char buffer[64];
  auto scientific =
      std::to_chars(buffer, buffer + sizeof buffer, floating, std::chars_format::scientific);
  const int exponent = exponent_of(buffer, scientific.ptr);
  // Outside -4..15 the scientific text is already the answer: 1e16 has exponent 16 and stays
  // "1e+16".
  if (exponent < -4 || exponent >= 16) return std::string(buffer, scientific.ptr);
  auto fixed = std::to_chars(buffer, buffer + sizeof buffer, floating, std::chars_format::fixed);
  std::string text(buffer, fixed.ptr);
  // Fixed shortest form prints 18.0 as "18", so ".0" is added to show it is floating; "0.18"
  // already has its point.
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

std::string date_time_text(const DateTime& at) {
  char buffer[64];
  const int length = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", at.year,
                                   at.month, at.day, at.hour, at.minute, at.second);
  return std::string(buffer, static_cast<std::size_t>(length));
}

struct TextForm {
  std::string operator()(Missing) const { return "nan"; }
  std::string operator()(const std::string& text) const { return text; }
  std::string operator()(std::int64_t whole) const { return whole_text(whole); }
  std::string operator()(double floating) const { return floating_text(floating); }
  std::string operator()(const DateTime& at) const { return date_time_text(at); }
  std::string operator()(bool truth) const { return truth ? "True" : "False"; }
};

}  // namespace

std::string text_form(const CellValue& cell) { return std::visit(TextForm{}, cell.value()); }

}  // namespace tarivo
