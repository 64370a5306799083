// Tests of the text form of every kind of cell.
#include "core/cell_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace tarivo {
namespace {

// One table row: a label that SCOPED_TRACE attaches to any failure, the cell to format, and the
// exact text text_form must return for it.
struct Case {
  const char* proves;
  CellValue cell;
  std::string expected;
};

// Text comes back exactly as stored. A missing cell gives "nan" and booleans are capitalised. A
// date-time is always written with its time to the second, even at midnight, with every field
// zero-padded.
TEST(TextForm, GivesEachKindItsText) {
  const Case cases[] = {
      {"text is kept as stored, whitespace and case included", CellValue{"  Live\tHorses "},
       "  Live\tHorses "},
      {"empty text stays empty", CellValue{""}, ""},
      {"a missing cell reads nan", CellValue{}, "nan"},
      {"a whole number has no fraction", CellValue{8471}, "8471"},
      {"a negative whole number has a minus sign", CellValue{-12}, "-12"},
      {"zero", CellValue{0}, "0"},
      {"the smallest whole number", CellValue{std::numeric_limits<std::int64_t>::min()},
       "-9223372036854775808"},
      {"true", CellValue{true}, "True"},
      {"false", CellValue{false}, "False"},
      {"midnight keeps its time", CellValue{DateTime{2024, 4, 1, 0, 0, 0}}, "2024-04-01 00:00:00"},
      {"date and time fields are zero-padded", CellValue{DateTime{1904, 1, 2, 3, 4, 5}},
       "1904-01-02 03:04:05"},
  };
  // Every row is checked even after one fails, and the trace names the row that failed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proves);
    EXPECT_EQ(text_form(c.cell), c.expected);
  }
}

// Like Case, but it holds the raw double, so special values such as -0.0, infinities and NaN can
// be listed directly.
struct FloatCase {
  const char* proves;
  double value;
  std::string expected;
};

// The rules shown by the rows: a whole value gets ".0", and the digits are the fewest that read
// back as the same double. Exponent form starts at 1e16 and below 1e-4, and the exponent has at
// least two digits ("1e-05").
TEST(TextForm, WritesFloatingNumbersShortestWithAFraction) {
  const FloatCase cases[] = {
      {"a whole-valued float keeps '.0'", 18.0, "18.0"},
      {"a fraction is written in full", 0.18, "0.18"},
      {"a code stored as a float", 84713010.0, "84713010.0"},
      {"shortest digits that read back", 123456789.125, "123456789.125"},
      {"no rounding to fewer digits than needed", 0.1 + 0.2, "0.30000000000000004"},
      {"negative", -18.5, "-18.5"},
      {"negative zero keeps its sign", -0.0, "-0.0"},
      {"zero", 0.0, "0.0"},
      {"just below 1e16 stays positional", 9999999999999998.0, "9999999999999998.0"},
      {"1e16 switches to exponent form", 1e16, "1e+16"},
      {"exponent form keeps the shortest mantissa", 1.5e16, "1.5e+16"},
      {"three-digit exponents", 1e100, "1e+100"},
      {"1e-4 stays positional", 0.0001, "0.0001"},
      {"below 1e-4 switches to exponent form", 1e-05, "1e-05"},
      {"small with a mantissa fraction", 1.5e-05, "1.5e-05"},
      {"the smallest subnormal", 5e-324, "5e-324"},
      {"infinity", std::numeric_limits<double>::infinity(), "inf"},
      {"negative infinity", -std::numeric_limits<double>::infinity(), "-inf"},
      {"not a number", std::numeric_limits<double>::quiet_NaN(), "nan"},
  };
  for (const FloatCase& c : cases) {
    SCOPED_TRACE(c.proves);
    EXPECT_EQ(text_form(CellValue{c.value}), c.expected);
  }
}

TEST(TextForm, FloatingTextReadsBackAsTheSameValue) {
  // Values spread over the whole range, each written and read back.
  double value = 1.0 / 3.0;
  // Each step multiplies the magnitude by 1.37, so 2000 steps carry it from about 0.33 to around
  // 1e272 and cover many binary exponents.
  for (int step = 0; step < 2000; ++step) {
    // Odd steps negate the sample, so both signs are read back.
    const double sample = (step % 2 ? -1 : 1) * value;
    SCOPED_TRACE(step);
    // Exact equality after std::stod is the point: the text must hold enough digits to give back
    // every bit of the double.
    EXPECT_EQ(std::stod(text_form(CellValue{sample})), sample);
    value = value * 1.37 + 1e-300;
    if (std::isinf(value)) value = 1e-310;
  }
}

// The kind is part of a cell's identity. An integer and a float of equal value are unequal, and so
// are the text "True" and the boolean true; text() gives a pointer only for a text cell.
TEST(CellValue, KeepsTheKindItWasBuiltWith) {
  EXPECT_TRUE(CellValue{}.is_missing());
  EXPECT_EQ(*CellValue{"0401"}.text(), "0401");
  EXPECT_EQ(CellValue{8471}.text(), nullptr);
  EXPECT_NE(CellValue{8471}, CellValue{8471.0});
  EXPECT_NE(CellValue{"True"}, CellValue{true});
}

}  // namespace
}  // namespace tarivo
