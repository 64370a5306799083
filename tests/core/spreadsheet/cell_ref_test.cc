// Tests of A1 notation: the letters of a column, the name of a cell, and the column and row that
// a reference stands for, up to the worksheet bounds and no further.
#include "core/spreadsheet/cell_ref.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarivo {
namespace {

// column_name counts in letters with no zero digit, so after the 26 single letters come the 676
// two-letter names: 26 gives AA, 701 gives ZZ, and 702 = 26 + 676 gives AAA. It sets no upper
// bound, so 16384 gives XFE, one past the worksheet's XFD, and even UINT32_MAX has a name of seven
// letters.
TEST(ColumnName, NamesColumnsAsASpreadsheetDoes) {
  struct Case {
    // The text SCOPED_TRACE shows on a failure, so that the failing row of the table can be told
    // apart.
    const char* proves;
    std::uint32_t column;
    const char* letters;
  };
  const Case cases[] = {
      {"the first column", 0, "A"},
      {"the second column", 1, "B"},
      {"the last single letter", 25, "Z"},
      {"the first two letters", 26, "AA"},
      {"two letters past the first", 27, "AB"},
      {"the last two letters", 701, "ZZ"},
      {"the first three letters", 702, "AAA"},
      {"the last column of a worksheet", 16383, "XFD"},
      {"a column past the bounds still has letters", 16384, "XFE"},
      {"the last column a 32-bit number holds", UINT32_MAX, "MWLQKWV"},
  };
  for (const Case& c : cases) {
    // Every case goes through the same EXPECT_EQ, so this trace is the only thing that names the
    // case in a failure report.
    SCOPED_TRACE(c.proves);
    EXPECT_EQ(column_name(c.column), c.letters);
  }
}

// cell_name writes the row plus one after the column's letters. The last case shows that the sum
// is not kept in 32 bits: row UINT32_MAX prints as 4294967296, not 0.
TEST(CellName, NamesTheColumnThenTheOneBasedRow) {
  struct Case {
    const char* proves;
    std::uint32_t column;
    std::uint32_t row;
    const char* name;
  };
  const Case cases[] = {
      {"the first cell", 0, 0, "A1"},
      {"a 0-based position", 1, 6, "B7"},
      {"the last cell of a worksheet", 16383, 1048575, "XFD1048576"},
      {"the last row a 32-bit number holds, counted past it", 0, UINT32_MAX, "A4294967296"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proves);
    EXPECT_EQ(cell_name(c.column, c.row), c.name);
  }
}

// A reference is accepted only as letters then digits, in any letter case, with the column at most
// XFD and the row from 1 to 1048576. Anything else gives nullopt rather than a partial reading: a
// $, a range, spaces, or a byte outside ASCII.
TEST(ColumnOfReference, ReadsTheColumnOfAWellFormedReferenceWithinTheBounds) {
  struct Case {
    const char* proves;
    std::string_view reference;
    std::optional<std::uint32_t> column;
  };
  const Case cases[] = {
      {"the first cell", "A1", 0},
      {"a column and row", "B7", 1},
      {"two letters", "AB12", 27},
      {"the last cell of a worksheet", "XFD1048576", 16383},
      {"lower case", "xfd1", 16383},
      {"mixed case", "aB3", 27},
      {"a row number with leading zeros", "C0000007", 2},
      {"a column one past XFD", "XFE1", std::nullopt},
      {"four letters", "AAAA1", std::nullopt},
      {"a row one past the last", "A1048577", std::nullopt},
      {"row 0", "A0", std::nullopt},
      {"no row", "B", std::nullopt},
      {"no column", "12", std::nullopt},
      {"empty", "", std::nullopt},
      {"an absolute reference", "$A$1", std::nullopt},
      {"a range", "A1:B2", std::nullopt},
      {"a space after it", "A1 ", std::nullopt},
      {"a space before it", " A1", std::nullopt},
      {"a non-ASCII letter",
       "\xC3\x84"
       "1",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proves);
    EXPECT_EQ(column_of_reference(c.reference), c.column);
  }
}

// Every column of a worksheet is written by cell_name and read back by column_of_reference.
// ASSERT_EQ stops at the first mismatch, and its message gives the letters of the column that
// failed.
TEST(ColumnOfReference, ReadsBackTheNameOfEveryColumn) {
  for (std::uint32_t column = 0; column < 16384; ++column) {
    ASSERT_EQ(column_of_reference(cell_name(column, 0)), column) << column_name(column);
  }
}

// Digits are read as a one-based number and turned into a zero-based row. At most seven digits are
// allowed, leading zeros included: "0000007" is row 6, but "00000007" is refused by its length.
// "1048577" and "9999999" have seven digits and are refused by their value, and 0 has no row.
TEST(RowOfNumber, ReadsOneBasedRowNumbersWithinTheBounds) {
  struct Case {
    const char* proves;
    std::string_view number;
    std::optional<std::uint32_t> row;
  };
  const Case cases[] = {
      {"the first row", "1", 0},
      {"a row", "7", 6},
      {"the last row", "1048576", 1048575},
      {"leading zeros within seven digits", "0000007", 6},
      {"leading zeros past seven digits", "00000007", std::nullopt},
      {"one past the last row", "1048577", std::nullopt},
      {"the largest seven digits", "9999999", std::nullopt},
      {"row 0", "0", std::nullopt},
      {"empty", "", std::nullopt},
      {"a sign", "+7", std::nullopt},
      {"a minus sign", "-7", std::nullopt},
      {"a decimal point", "7.0", std::nullopt},
      {"surrounding space", " 7", std::nullopt},
      {"a letter", "7a", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proves);
    EXPECT_EQ(row_of_number(c.number), c.row);
  }
}

}  // namespace
}  // namespace tarivo
