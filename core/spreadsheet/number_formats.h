// Number formats, whatever the file format: whether a format code, or the id of a built-in
// format, shows a number as a date, as a span of time or as a number.
#pragma once

#include <cstdint>
#include <string_view>

namespace tarivo {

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

// Returns the kind of the number format code `code`, letters in either case, read from the left.
// Quoted text ("..."), the character after a \, _ or *, and brackets are no tokens, except that a
// bracket holding one of h, m or s repeated ("[h]", "[MM]") makes the code a duration. Otherwise
// the code is a date when a y, m, d, h or s stands outside them (the words "General", "AM/PM" and
// "A/P" hold none), and a number when none does or a quote or bracket is never closed.
//   format_kind("dd/mm/yyyy") == FormatKind::date
//   format_kind("[h]:mm:ss") == FormatKind::duration
//   format_kind("General") == FormatKind::number;   format_kind("0.0\"d\"") == FormatKind::number
FormatKind format_kind(std::string_view code);

// Returns the kind of the built-in number format `id`: ids 14 to 22, 45 and 47 are dates or
// times, as are the East Asian ones, 27 to 36 and 50 to 58, which Chinese, Japanese and Korean
// versions of Excel use without writing their codes; 46 ("[h]:mm:ss") is a duration, every other
// id a number.
//   builtin_format_kind(14) == FormatKind::date;   builtin_format_kind(56) == FormatKind::date
//   builtin_format_kind(46) == FormatKind::duration
FormatKind builtin_format_kind(std::uint32_t id);

}  // namespace tarivo
