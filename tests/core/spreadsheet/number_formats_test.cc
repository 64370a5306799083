// Tests of number formats: which codes show a number as a date, as a span of time or as a
// number, past quoted text, escapes and brackets; and the kinds of the built-in formats.
#include "core/spreadsheet/number_formats.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace tarivo {
namespace {

// A code is a date when a date or time letter (d, m, y, h or s, in either case) appears outside
// quoted text, outside brackets such as colours or [$-409], and not just after a backslash, _ or
// *. A bracket of elapsed h, m or s makes a duration, which outranks date letters even after them
// ("d [h]"). An unclosed quote or bracket, General in any case, and the M of AM/PM or A/P alone
// all leave a number.
TEST(FormatKind, TellsDatesFromDurationsFromNumbers) {
  struct Case {
    const char* proves;
    std::string_view code;
    // The kind expected for the code in this case.
    FormatKind kind;
  };
  const Case cases[] = {
      {"day, month and year", "dd/mm/yyyy", FormatKind::date},
      {"an ISO date", "yyyy-mm-dd", FormatKind::date},
      {"a short date", "m/d/yy", FormatKind::date},
      {"a month's name", "mmmm yyyy", FormatKind::date},
      {"a time of day", "hh:mm:ss", FormatKind::date},
      {"minutes and tenths of seconds", "mm:ss.0", FormatKind::date},
      {"a time with AM/PM", "h:mm AM/PM", FormatKind::date},
      {"letters in capitals", "DD/MM/YYYY", FormatKind::date},
      {"a date after a locale bracket", "[$-409]dd/mm/yyyy", FormatKind::date},
      {"a date after a colour", "[Red]dd/mm/yyyy", FormatKind::date},
      {"a date beside quoted text", "yyyy\"年\"m\"月\"", FormatKind::date},
      {"a date after an escaped letter", "\\Ty", FormatKind::date},
      {"General", "General", FormatKind::number},
      {"General in capitals", "GENERAL", FormatKind::number},
      {"a whole number", "0", FormatKind::number},
      {"two decimals", "0.00", FormatKind::number},
      {"a percentage", "0.00%", FormatKind::number},
      {"scientific", "0.00E+00", FormatKind::number},
      {"text", "@", FormatKind::number},
      {"a d inside a colour bracket", "#,##0;[Red]-#,##0", FormatKind::number},
      {"a currency bracket", "[$-409]#,##0.00", FormatKind::number},
      {"date letters in quoted text", "0\" days\"", FormatKind::number},
      {"an escaped date letter", "0\\d", FormatKind::number},
      {"a date letter after _, which pads by its width", "0_s", FormatKind::number},
      {"a date letter after *, which repeats it", "*s0", FormatKind::number},
      {"AM/PM alone holds no m", "AM/PM", FormatKind::number},
      {"A/P alone", "A/P", FormatKind::number},
      {"a quote never closed", "yyyy\"", FormatKind::number},
      {"a bracket never closed", "[h:mm", FormatKind::number},
      {"the empty code", "", FormatKind::number},
      {"elapsed hours", "[h]:mm:ss", FormatKind::duration},
      {"elapsed minutes", "[mm]:ss", FormatKind::duration},
      {"elapsed seconds", "[ss]", FormatKind::duration},
      {"elapsed hours in capitals", "[H]:MM", FormatKind::duration},
      {"elapsed hours after a colour", "[Red][h]:mm", FormatKind::duration},
      {"elapsed hours after a date letter", "d [h]", FormatKind::duration},
      {"an elapsed bracket in quoted text", "\"[h]\"0", FormatKind::number},
  };
  // Each format code is classified on its own, so the cases do not depend on one another.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proves);
    EXPECT_EQ(format_kind(c.code), c.kind);
  }
}

// Built-in ids that show dates or times are 14 to 22, 27 to 36, 45, 47 and 50 to 58, and 46 alone
// is a duration. Every other id is a number, up to UINT32_MAX. Each run is tested at its edges and
// at the id just outside it: 13 and 23, 26 and 37, 49 and 59.
TEST(BuiltinFormatKind, KnowsTheBuiltInDateAndTimeIds) {
  struct Case {
    const char* proves;
    std::uint32_t id;
    FormatKind kind;
  };
  const Case cases[] = {
      {"0, General", 0, FormatKind::number},
      {"1, 0", 1, FormatKind::number},
      {"13, a fraction", 13, FormatKind::number},
      {"14, the short date", 14, FormatKind::date},
      {"15, d-mmm-yy", 15, FormatKind::date},
      {"16, d-mmm", 16, FormatKind::date},
      {"17, mmm-yy", 17, FormatKind::date},
      {"18, h:mm AM/PM", 18, FormatKind::date},
      {"19, h:mm:ss AM/PM", 19, FormatKind::date},
      {"20, h:mm", 20, FormatKind::date},
      {"21, h:mm:ss", 21, FormatKind::date},
      {"22, the short date and time", 22, FormatKind::date},
      {"23, after the dates", 23, FormatKind::number},
      {"26, before the East Asian dates", 26, FormatKind::number},
      {"27, the first East Asian date", 27, FormatKind::date},
      {"31, an East Asian long date", 31, FormatKind::date},
      {"32, an East Asian time", 32, FormatKind::date},
      {"36, the last of the first East Asian run", 36, FormatKind::date},
      {"37, an accounting format after them", 37, FormatKind::number},
      {"44, an accounting format", 44, FormatKind::number},
      {"45, mm:ss", 45, FormatKind::date},
      {"46, [h]:mm:ss", 46, FormatKind::duration},
      {"47, mmss.0", 47, FormatKind::date},
      {"48, ##0.0E+0", 48, FormatKind::number},
      {"49, @", 49, FormatKind::number},
      {"50, the second East Asian run begins", 50, FormatKind::date},
      {"56, the Japanese era date", 56, FormatKind::date},
      {"58, the second East Asian run ends", 58, FormatKind::date},
      {"59, a Thai number after them", 59, FormatKind::number},
      {"a custom id", 164, FormatKind::number},
      {"the largest id", UINT32_MAX, FormatKind::number},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proves);
    EXPECT_EQ(builtin_format_kind(c.id), c.kind);
  }
}

}  // namespace
}  // namespace tarivo
