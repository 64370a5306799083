// Tests of loading a code list workbook into a catalogue: column binding by header keywords, the
// description failure, the per-row text rules, dropping rows without a code, and the real HSN
// directory workbooks.
#include "core/import.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <charconv>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "core/error.h"
#include "core/progress.h"
#include "core/text_rules.h"
#include "core/utf8.h"
#include "tests/support/test_data.h"
#include "tests/support/zip_fixture.h"

namespace tarivo {

// Shows a row readably when a comparison fails.
void PrintTo(const HsnRow& row, std::ostream* out) {
  *out << "{'" << row.hsn << "', '" << row.description << "', '" << row.rate << "', "
       << row.row_number << "}";
}

namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

// Fixture cells as a spreadsheet program stores them.
struct Absent {};  // no cell at all
// Written as a styled cell with no value element, so the cell exists in the sheet XML yet holds
// nothing, unlike Absent, which writes no cell at all.
struct Blank {};   // a formatted cell without a value
// A calendar date and time that the fixture stores as a day serial through serial_of, under the
// date style, so the reader sees a number in a date format.
struct Date {
  int year, month, day, hour, minute, second;
};
// A number cell holding its literal as written, for values a double cannot carry.
struct Literal {
  // Copied verbatim into the value element, so digits such as a twenty-digit integer reach the
  // reader unrounded.
  std::string stored;
};
using Cell = std::variant<Absent, std::string, double, bool, Date, Blank, Literal>;
using Row = std::vector<Cell>;
using Sheet = std::vector<Row>;

// Style 1 formats dates as "yyyy-mm-dd hh:mm"; style 2 is bold, for blank cells.
const std::string STYLES =
    "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd hh:mm\"/></numFmts>"
    "<fonts count=\"2\"><font/><font><b/></font></fonts><cellXfs count=\"3\"><xf numFmtId=\"0\"/>"
    "<xf numFmtId=\"164\" applyNumberFormat=\"1\"/><xf numFmtId=\"0\" fontId=\"1\"/></cellXfs>";

// The day serial of a date after February 1900, where spreadsheet serials count days since
// 1899-12-30.
double serial_of(const Date& date) {
  // Counts days from a fixed origin by a year that starts in March, which puts the leap day at the
  // end of each counting year; only the difference of two results is used, so the origin cancels
  // out.
  const auto days_from_civil = [](int year, int month, int day) {
    // January and February count as months 11 and 12 of the year before, e.g. 2024-02-10 counts
    // within year 2023.
    year -= month <= 2 ? 1 : 0;
    // An era is 400 years of 146,097 days (400 × 365 + 97 leap days); years here are positive, so
    // the division truncates as a floor would.
    const int era = year / 400;
    const int year_of_era = year - era * 400;
    // Days since 1 March: (153 × m + 2) / 5 sums the 31/30 month lengths from March, e.g. April
    // gives m = 1 and (153 + 2) / 5 = 31, so April 1 is day 31.
    const int day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    // Adds one leap day every fourth year and takes back one every hundredth; the
    // four-hundredth-year day is carried by the era length.
    const int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era;
  };
  // E.g. 2024-04-01 13:30 gives 45383 whole days plus 48600 / 86400 = 0.5625, so 45383.5625;
  // 1900-03-01 gives 2 + 31 + 28 = 61.
  return days_from_civil(date.year, date.month, date.day) - days_from_civil(1899, 12, 30) +
         (date.hour * 3600 + date.minute * 60 + date.second) / 86400.0;
}

// Renders one fixture cell as sheet XML at `reference` (such as "B3"), picking the form by the
// variant's alternative; an Absent cell gives the empty string, so no cell element is written.
std::string cell_xml(const std::string& reference, const Cell& cell) {
  char digits[32];
  // Shares the one buffer between calls, so each call's result must be copied out, as the returned
  // string does, before the next call.
  const auto number = [&](double value) {
    // std::to_chars without a format gives the shortest text that reads back as the same double,
    // e.g. 84713010.0 as "84713010" and 0.18 as "0.18".
    return std::string(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
  };
  if (const auto* text = std::get_if<std::string>(&cell)) {
    return test_support::inline_string_cell(reference, *text);
  } else if (const auto* value = std::get_if<double>(&cell)) {
    return "<c r=\"" + reference + "\"><v>" + number(*value) + "</v></c>";
  } else if (const auto* truth = std::get_if<bool>(&cell)) {
    // t="b" marks a truth value, stored as 1 or 0.
    return "<c r=\"" + reference + "\" t=\"b\"><v>" + (*truth ? "1" : "0") + "</v></c>";
  } else if (const auto* date = std::get_if<Date>(&cell)) {
    // s="1" selects the second cellXfs entry in STYLES, whose number format 164 makes the reader
    // treat the serial as a date.
    return "<c r=\"" + reference + "\" s=\"1\"><v>" + number(serial_of(*date)) + "</v></c>";
  } else if (const auto* literal = std::get_if<Literal>(&cell)) {
    return "<c r=\"" + reference + "\"><v>" + literal->stored + "</v></c>";
  } else if (std::holds_alternative<Blank>(cell)) {
    // s="2" selects the bold style; the cell has no value element, which is what makes it blank
    // rather than absent.
    return "<c r=\"" + reference + "\" s=\"2\"/>";
  }
  // Only an Absent cell gets here, since every other alternative returns above.
  return "";
}

// Writes each test's workbooks into a folder of its own, removed afterwards.
class ImportTest : public ::testing::Test {
 protected:
  // Names the folder by process id and test name, so tests running at the same time in other
  // processes or under other names write to folders of their own.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = std::filesystem::path(::testing::TempDir()) /
              ("tarivo-import-" + std::to_string(::getpid()) + "-" + info->name());
    // Creates any missing parent folders as well, and succeeds when the folder already exists.
    std::filesystem::create_directories(folder_);
  }
  // Deletes the folder with every workbook the test wrote, even when the test's expectations
  // failed.
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Writes a workbook of one worksheet per entry of `sheets`, in order: texts as inline strings,
  // numbers and truth values as such, dates as serial numbers in a date format, blank cells with
  // a style and no value.
  std::filesystem::path write_workbook(const std::vector<Sheet>& sheets) {
    // The counter gives each workbook of one test a name of its own, book1.xlsx, book2.xlsx and so
    // on, so a later write never overwrites an earlier fixture.
    const std::filesystem::path path = folder_ / ("book" + std::to_string(++count_) + ".xlsx");
    std::vector<std::string> sheet_xml;
    for (const Sheet& sheet : sheets) {
      std::string xml;
      // Sheet rows are numbered from 1; an empty Row still writes an empty row element, which the
      // tests use as a blank line.
      for (std::size_t r = 0; r < sheet.size(); ++r) {
        const std::string number = std::to_string(r + 1);
        xml += "<row r=\"" + number + "\">";
        for (std::size_t c = 0; c < sheet[r].size(); ++c) {
          // Columns are lettered by position from 'A' with one letter each, which covers the few
          // columns the fixtures use.
          xml += cell_xml(std::string(1, static_cast<char>('A' + c)) + number, sheet[r][c]);
        }
        xml += "</row>";
      }
      sheet_xml.push_back(std::move(xml));
    }
    // Every workbook gets the same STYLES, so the s="1" and s="2" attributes from cell_xml always
    // name existing styles.
    test_support::write_file(path, test_support::make_workbook_of_sheets(sheet_xml, STYLES));
    return path;
  }

  // Shorthand for a workbook of a single worksheet.
  std::filesystem::path write_workbook(const Sheet& sheet) {
    return write_workbook(std::vector<Sheet>{sheet});
  }

 private:
  // Set in SetUp and removed in TearDown; every workbook path lies under it.
  std::filesystem::path folder_;
  // Counts the workbooks written so far in this test, for their file names.
  int count_ = 0;
};

// Builds the std::string alternative explicitly, so each cell written as text("...") is a text
// cell whatever the variant's rules for converting a character pointer.
std::string text(const char* t) { return t; }

// ---------------------------------------------------------------------------------------------
// Which columns the header row binds.

struct HeaderCase {
  // The trace label shown when this case's expectation fails.
  const char* proves;
  Row header;
  Row data;
  // Every expected row has row_number 0, since each case has a single data row.
  std::vector<HsnRow> expected;
};

TEST_F(ImportTest, BindsColumnsByHeaderKeywords) {
  // Keyword matches run inside words and over the lower-cased, space-normalised header: "Barcode"
  // binds the code, "Line items" the description, "Supplier GSTIN" the rate; "Item Code" binds
  // both the code and the description roles, so "0401 MILK" yields code "0401" and description
  // "0401 milk".
  const HeaderCase cases[] = {
      {"code, description and rate all found",
       {text("HSN Code"), text("Description of Goods"), text("GST Rate (%)")},
       {text("0401"), text("Milk AND Cream"), text("5%")},
       {{"0401", "milk and cream", "5%", 0}}},
      {"headers are normalised and compared in lower case",
       {text("  hsn   CODE "), text("DESCRIPTION")},
       {text("0401"), text("Milk")},
       {{"0401", "milk", "", 0}}},
      {"one column takes both the code and the description role",
       {text("Item Code"), text("Description"), text("Rate")},
       {text("0401 MILK"), text("Milk and cream"), text("5%")},
       {{"0401", "0401 milk", "5%", 0}}},
      {"without a rate column every rate is empty text",
       {text("Code"), text("Item")},
       {text("8471"), text("Computers")},
       {{"8471", "computers", "", 0}}},
      {"without a code column no row survives and nothing fails",
       {text("Description"), text("Rate")},
       {text("0401 milk"), text("5%")},
       {}},
      {"keywords match inside words",
       {text("Barcode"), text("Line items"), text("Supplier GSTIN")},
       {text("04011000"), text("Milk"), text("27AAAAA0000A1Z5")},
       {{"04011000", "milk", "27AAAAA0000A1Z5", 0}}},
      {"the first qualifying header wins, whichever keyword it holds",
       {text("HSN Description"), text("Code"), text("Goods")},
       {text("0401 milk"), text("8471"), text("Computers")},
       {{"0401", "0401 milk", "", 0}}},
      {"of two equal headers the left one wins",
       {text("Description"), text("Description"), text("HSN")},
       {text("Left"), text("Right"), text("0401")},
       {{"0401", "left", "", 0}}},
      {"a rate column before the others",
       {text("% GST"), text("Goods"), text("HSN")},
       {18.0, text("Milk"), text("0401")},
       {{"0401", "milk", "18", 0}}},
      {"blank and whitespace-only headers qualify for nothing",
       {Blank{}, text("  "), text("Code"), text("Desc")},
       {text("0401 blank"), text("0402 space"), text("0403"), text("Milk")},
       {{"0403", "milk", "", 0}}},
      {"a number as a header qualifies for nothing",
       {2024.0, text("Goods"), text("HSN")},
       {text("0401"), text("Milk"), text("0402")},
       {{"0402", "milk", "", 0}}},
      {"a non-ASCII header is lower-cased by the Unicode rules",
       {text("HSN"), text("GOODS \u2013 \u0928\u093E\u092E")},
       {text("0401"), text("Milk")},
       {{"0401", "milk", "", 0}}},
      {"cells right of the bound columns are ignored",
       {text("HSN"), text("Description")},
       {text("0401"), text("Milk"), text("0402"), text("ignored")},
       {{"0401", "milk", "", 0}}},
  };
  // Each case is a two-row sheet, a header row and one data row, loaded from a fresh workbook.
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.proves);
    const HsnTable table = load_excel(write_workbook(Sheet{c.header, c.data}));
    // Compares the whole list of rows, so an extra or missing row fails as well as a wrong field.
    EXPECT_EQ(table.rows(), c.expected);
  }
}

// An empty row and a row of only an absent and a blank cell come before the header, and neither
// counts as the header.
TEST_F(ImportTest, SkipsBlankRowsAboveTheHeader) {
  const Sheet sheet{
      {}, {Absent{}, Blank{}}, {text("HSN"), text("Description")}, {text("0401"), text("Milk")}};
  EXPECT_EQ(load_excel(write_workbook(sheet)).rows(),
            (std::vector<HsnRow>{{"0401", "milk", "", 0}}));
}

// ---------------------------------------------------------------------------------------------
// Failing imports.

struct FailureCase {
  // Used as the trace label for the case.
  const char* proves;
  // One entry per worksheet, in workbook order; only the first worksheet is ever read for the
  // header, as the empty-first-sheet case shows.
  std::vector<Sheet> sheets;
};

TEST_F(ImportTest, FailsWithoutADescriptionColumn) {
  // In the last case "Catalogue" is the first value, so its row is the header; it binds nothing,
  // and the qualifying row below it is never tried.
  const FailureCase cases[] = {
      {"code and rate found, description not",
       {{{text("HSN Code"), text("GST Rate")}, {text("0401"), text("5%")}}}},
      {"no header qualifies at all", {{{text("A"), text("B")}, {text("0401"), text("Milk")}}}},
      {"an empty first worksheet, even with a good second one",
       {{}, {{text("HSN"), text("Description")}, {text("0401"), text("Milk")}}}},
      {"a first worksheet of blank cells only", {{{Blank{}, Blank{}}, {Absent{}, Blank{}}}}},
      {"the header is the first row with a value, even if a later row would qualify",
       {{{text("Catalogue")}, {text("HSN"), text("Description")}, {text("0401"), text("Milk")}}}},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.proves);
    const std::filesystem::path path = write_workbook(c.sheets);
    // The call is wrapped in a lambda so ThrowsMessage can run it and check both the exception
    // type and the exact message.
    EXPECT_THAT([&] { load_excel(path); },
                ThrowsMessage<Error>(StrEq(std::string(NO_DESCRIPTION_MESSAGE))));
  }
  // Pins the user-facing wording, so a change to the message text fails here too.
  EXPECT_EQ(NO_DESCRIPTION_MESSAGE,
            "Couldn't detect a Description column. Please ensure your Excel has 'Description' "
            "header.");
}

// The failure comes before any data row is read: a damaged cell below the header would
// otherwise fail the read with the reader's own message.
TEST(Import, FailsOnTheHeaderBeforeReadingDataRows) {
  // The header has HSN and Rate but no description, and row 2 refers to shared string 7 of a table
  // holding one string, so reading row 2 would fail.
  const std::vector<std::byte> workbook = test_support::make_workbook({
      .sheet_data = R"(<row r="1"><c r="A1" t="inlineStr"><is><t>HSN</t></is></c>)"
                    R"(<c r="B1" t="inlineStr"><is><t>Rate</t></is></c></row>)"
                    R"(<row r="2"><c r="A2" t="s"><v>7</v></c></row>)",
      .shared_strings = "<si><t>only one</t></si>",
  });
  EXPECT_THAT([&] { load_excel_from_memory(workbook); },
              ThrowsMessage<Error>(StrEq(std::string(NO_DESCRIPTION_MESSAGE))));
}

// A path that does not exist and a buffer that is not a zip archive both surface as Error, not as
// another exception type.
TEST_F(ImportTest, PassesOnTheReadersFailure) {
  EXPECT_THROW(load_excel("/nonexistent/folder/codes.xlsx"), Error);
  // Three bytes, too short to be any workbook.
  const std::byte not_a_zip[] = {std::byte{'a'}, std::byte{'b'}, std::byte{'c'}};
  EXPECT_THROW(load_excel_from_memory(not_a_zip), Error);
}

// ---------------------------------------------------------------------------------------------
// Building the rows.

struct RowCase {
  const char* proves;
  // The cells sit under the header in columns A, B and C in this order.
  Row data;                      // code, description, rate
  // An empty list means the row is dropped and the catalogue comes out empty.
  std::vector<HsnRow> expected;  // empty when the row is dropped
};

TEST_F(ImportTest, AppliesTheTextRulesToEachRow) {
  // Codes keep the digits before any dot and must have four, six or eight digits: 401.0 has three
  // and is dropped, "1012100" has seven and is dropped, and the twenty-digit literal keeps its
  // first eight; empty description or rate cells read "nan", while truth values read "true" as a
  // description and "False" as a rate.
  const RowCase cases[] = {
      {"a text code keeps its leading zero",
       {text("0401"), text("Milk"), text("5%")},
       {{"0401", "milk", "5%", 0}}},
      {"a whole number code",
       {8471.0, text("Computers"), text("18%")},
       {{"8471", "computers", "18%", 0}}},
      {"an eight-digit number code",
       {84713010.0, text("Laptops"), 18.0},
       {{"84713010", "laptops", "18", 0}}},
      {"a code with a subheading after a dot",
       {text("8471.30"), text("Laptops"), text("18%")},
       {{"8471", "laptops", "18%", 0}}},
      {"an empty code cell drops the row", {Absent{}, text("Milk"), text("5%")}, {}},
      {"a blank formatted code cell drops the row", {Blank{}, text("Milk"), text("5%")}, {}},
      {"'N/A' drops the row", {text("N/A"), text("Milk"), text("5%")}, {}},
      {"a code that lost its leading zero drops the row", {401.0, text("Milk"), text("5%")}, {}},
      {"seven digits drop the row", {text("1012100"), text("Horses"), text("5%")}, {}},
      {"an empty description reads nan",
       {text("0401"), Absent{}, text("5%")},
       {{"0401", "nan", "5%", 0}}},
      {"an empty rate reads nan",
       {text("0401"), text("Milk"), Absent{}},
       {{"0401", "milk", "nan", 0}}},
      {"whitespace is normalised, case lowered in the description only",
       {text(" 0401 "), text("  Milk\tAND \n Cream "), text(" 18 %  GST ")},
       {{"0401", "milk and cream", "18 % GST", 0}}},
      {"only the letters A to Z change case in ASCII",
       {text("0401"), text("@ABC XYZ[`abc xyz{ 09"), text("5%")},
       {{"0401", "@abc xyz[`abc xyz{ 09", "5%", 0}}},
      {"a doubled space across an eight-byte boundary",
       {text("0401"), text("Seven..  Nine"), text("5%")},
       {{"0401", "seven.. nine", "5%", 0}}},
      {"punctuation right after a space is kept",
       {text("0401"), text("Milk ! Cream !"), text("5%")},
       {{"0401", "milk ! cream !", "5%", 0}}},
      {"control characters that are not whitespace are kept",
       {text("0401"), text("Milk\x01Cream\x1f"), text("5%")},
       {{"0401", "milk\x01cream\x1f", "5%", 0}}},
      {"non-ASCII descriptions lower-case fully",
       {text("0401"), text("CR\u00C8ME\u00A0 FRA\u00CECHE \u2013 DAHI (\u0926\u0939\u0940)"),
        text("5%")},
       {{"0401", "cr\u00E8me fra\u00EEche \u2013 dahi (\u0926\u0939\u0940)", "5%", 0}}},
      {"a Devanagari code is found",
       {text("\u0966\u096A\u0966\u0967"), text("Milk"), text("5%")},
       {{"\u0966\u096A\u0966\u0967", "milk", "5%", 0}}},
      {"a fractional rate", {text("0401"), text("Milk"), 0.18}, {{"0401", "milk", "0.18", 0}}},
      {"a truth value", {text("0401"), true, false}, {{"0401", "true", "False", 0}}},
      {"a number description", {text("0401"), 12.5, text("5%")}, {{"0401", "12.5", "5%", 0}}},
      {"a date-formatted rate",
       {text("0401"), text("Milk"), Date{2024, 4, 1, 0, 0, 0}},
       {{"0401", "milk", "2024-04-01 00:00:00", 0}}},
      // Serials count from 1899-12-30, so a time of day on that day is a fraction below 1.
      {"a time of day in the code column drops the row",
       {Date{1899, 12, 30, 9, 30, 0}, text("Milk"), text("5%")},
       {}},
      {"a time-formatted rate reads as a time of day",
       {text("0401"), text("Milk"), Date{1899, 12, 30, 9, 30, 0}},
       {{"0401", "milk", "09:30:00", 0}}},
      {"a date in the code column gives its year as a code",
       {Date{2024, 4, 1, 13, 30, 0}, text("Milk"), text("5%")},
       {{"2024", "milk", "5%", 0}}},
      {"a code stored as an integer too large for 64 bits keeps its digits",
       {Literal{"12345678901234567890"}, text("Milk"), Literal{"-123456789012345678901234567890"}},
       {{"12345678", "milk", "-123456789012345678901234567890", 0}}},
  };
  // Every case shares this header, which binds the code, description and rate columns A, B and C.
  const Row header{text("HSN Code"), text("Description of Goods"), text("GST Rate (%)")};
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.proves);
    // Loads each case from a workbook of its own, so the cases cannot affect one another.
    EXPECT_EQ(load_excel(write_workbook(Sheet{header, c.data})).rows(), c.expected);
  }
}

// row_number counts the kept rows from 0, not the sheet rows: the second "0401" sits on sheet row
// 5 yet gets 1, and the repeated code stays as a row of its own.
TEST_F(ImportTest, NumbersKeptRowsInSheetOrderWithoutMergingDuplicates) {
  const Sheet sheet{{text("HSN"), text("Description")}, {text("0401"), text("Milk")},
                    {text("none"), text("Dropped")},    {},
                    {text("0401"), text("Milk again")}, {text("8471"), Absent{}}};
  // "none" has no digits and the empty row holds no cell, so both vanish; the absent description
  // of "8471" reads "nan".
  EXPECT_EQ(load_excel(write_workbook(sheet)).rows(),
            (std::vector<HsnRow>{
                {"0401", "milk", "", 0}, {"0401", "milk again", "", 1}, {"8471", "nan", "", 2}}));
}

TEST_F(ImportTest, LoadsFromMemoryAsFromAFile) {
  const std::filesystem::path path =
      write_workbook(Sheet{{text("HSN"), text("Description"), text("Rate")},
                           {text("0401"), text("Milk"), text("5%")},
                           {text("84713010"), text("Laptops"), 18.0}});
  std::ifstream file(path, std::ios::binary);
  // Reads the whole file as bytes; binary mode keeps the zip data unchanged on every platform.
  const std::string content{std::istreambuf_iterator<char>(file), {}};
  // Views the same characters as bytes without copying, for the span that load_excel_from_memory
  // takes.
  const auto* bytes = reinterpret_cast<const std::byte*>(content.data());
  const HsnTable from_memory = load_excel_from_memory({bytes, content.size()});
  // Both paths must give equal catalogues, rows and row numbers included.
  EXPECT_EQ(from_memory, load_excel(path));
  EXPECT_EQ(from_memory.size(), 2u);
}

// ---------------------------------------------------------------------------------------------
// The official HSN directory workbooks.

std::map<std::size_t, std::size_t> code_lengths(const HsnTable& table) {
  // Counts the rows per code length in characters, so a code of four Devanagari digits counts as
  // length 4 although it takes more bytes.
  std::map<std::size_t, std::size_t> lengths;
  for (const HsnRow& row : table) ++lengths[utf8_length(row.hsn)];
  return lengths;
}

// A sheet of a header row `header` and `rows` rows, row r holding a code in A and `cells(r)`.
std::vector<std::byte> workbook_of(int rows, const std::string& header,
                                   const std::function<std::string(const std::string&)>& cells,
                                   const std::string& shared_strings = {}) {
  // The header takes sheet row 1; data rows follow from row 2.
  std::string data = "<row r=\"1\">" + header + "</row>";
  for (int i = 0; i < rows; ++i) {
    // The sheet row number of data row i, e.g. "2" for i = 0.
    const std::string r = std::to_string(i + 2);
    // Codes are the numbers 10000000 + i: eight digits for every count used here, all distinct, so
    // no row is dropped or repeated.
    data += "<row r=\"" + r + "\"><c r=\"A" + r + "\"><v>" + std::to_string(10000000 + i) +
            "</v></c>" + cells(r) + "</row>";
  }
  // Shared strings are only needed when the cells refer to them; by default the table is left
  // empty.
  return test_support::make_workbook({.sheet_data = data, .shared_strings = shared_strings});
}

// A sheet of `rows` inline-string rows under a header, large enough to span many read chunks.
std::vector<std::byte> workbook_of_rows(int rows) {
  // Each description names its own sheet row, so no two rows share their text.
  return workbook_of(rows,
                     R"(<c r="A1" t="inlineStr"><is><t>HSN</t></is></c>)"
                     R"(<c r="B1" t="inlineStr"><is><t>Description</t></is></c>)",
                     [](const std::string& r) {
                       return "<c r=\"B" + r + "\" t=\"inlineStr\"><is><t>goods of row " + r +
                              "</t></is></c>";
                     });
}

TEST(LoadProgress, ReportsGrowingCountsUpToTheTotal) {
  // 20,000 rows make the load run over many chunks, so more than a couple of progress reports come
  // back.
  const std::vector<std::byte> bytes = workbook_of_rows(20000);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
  const HsnTable table =
      load_excel_from_memory(bytes, {.progress = [&](std::uint64_t done, std::uint64_t total) {
                               reports.emplace_back(done, total);
                             }});
  EXPECT_EQ(table.size(), 20000u);
  // More than two reports shows that progress is reported during the load and not only at its
  // start and end.
  ASSERT_GT(reports.size(), 2u);
  for (std::size_t i = 0; i < reports.size(); ++i) {
    SCOPED_TRACE(i);
    // The total is positive in every report, so done / total is always defined.
    EXPECT_GT(reports[i].second, 0u);
    EXPECT_LE(reports[i].first, reports[i].second);
    if (i > 0) {
      // done rises strictly from one report to the next, so no report repeats the one before it.
      EXPECT_GT(reports[i].first, reports[i - 1].first);
    }
  }
  // The last report says the load is complete: done has reached the total.
  EXPECT_EQ(reports.back().first, reports.back().second);
}

TEST(LoadProgress, ACancelThrownByTheCallbackStopsTheLoad) {
  const std::vector<std::byte> bytes = workbook_of_rows(20000);
  int calls = 0;
  const auto cancel_at_second = [&](std::uint64_t, std::uint64_t) {
    // Throws on the second call, after the load has already reported once.
    if (++calls == 2) throw Cancelled();
  };
  EXPECT_THROW(load_excel_from_memory(bytes, {.progress = cancel_at_second}), Cancelled);
  // Exactly two calls show the exception ended the load at once, with no report after it.
  EXPECT_EQ(calls, 2);
}

// ---------------------------------------------------------------------------------------------
// The load report.

DroppedRows dropped(std::size_t count, std::vector<std::uint32_t> rows,
                    std::vector<std::string> values = {}) {
  // Builds the expected entry for one drop reason: how many rows, their sheet rows, and for some
  // reasons the code values as read.
  return DroppedRows{count, std::move(rows), std::move(values)};
}

// Sets only the report pointer; every other option keeps its default.
LoadOptions with_report(LoadReport* report) {
  LoadOptions options;
  options.report = report;
  return options;
}

struct ReportCase {
  const char* proves;
  Sheet sheet;
  // The whole report expected after loading `sheet`.
  LoadReport expected;
};

TEST_F(ImportTest, ReportsWhatTheLoadReadKeptAndDropped) {
  // In the first case the empty sheet row 7 is not read, so 9 data rows give rows_read 8; rows 2,
  // 8 and 10 are kept; the number codes 401 and 1012100 share one drop entry with their values,
  // and the second "0401" counts once in repeated_codes.
  const ReportCase cases[] = {
      {"every reason for a drop, by sheet row, and a repeated code",
       {{text("HSN Code"), text("Description"), text("GST Rate")},
        {text("0401"), text("Milk"), text("5%")},
        {Absent{}, text("No code cell")},
        {401.0, text("A number that lost its zero")},
        {text("12345"), text("Five digits")},
        {text("N/A"), text("No digits")},
        {},
        {text("0401"), text("Milk again")},
        {1012100.0, text("Seven digits as a number")},
        {text("8471")}},
       {.header_row = 1,
        .code = BoundHeader{"HSN Code", 0, "A"},
        .description = BoundHeader{"Description", 1, "B"},
        .rate = BoundHeader{"GST Rate", 2, "C"},
        .rows_read = 8,
        .rows_kept = 3,
        .dropped = {dropped(1, {3}), dropped(2, {4, 9}, {"401", "1012100"}), dropped(1, {5}),
                    dropped(1, {6})},
        .repeated_codes = 1,
        .first_repeated_codes = {"0401"}}},
      {"without a code column every row is dropped for want of a code cell",
       {{text("Description"), text("Rate")}, {text("0401 milk"), text("5%")}, {text("Cheese")}},
       {.header_row = 1,
        .code = std::nullopt,
        .description = BoundHeader{"Description", 0, "A"},
        .rate = BoundHeader{"Rate", 1, "B"},
        .rows_read = 2,
        .rows_kept = 0,
        .dropped = {dropped(2, {2, 3}), {}, {}, {}},
        .repeated_codes = 0,
        .first_repeated_codes = {}}},
      {"the header row below blank rows, one column in two roles, normalised headers",
       {{}, {Blank{}}, {Absent{}, text("  Item   Code ")}, {Absent{}, text("0401 Milk")}},
       {.header_row = 3,
        .code = BoundHeader{"Item Code", 1, "B"},
        .description = BoundHeader{"Item Code", 1, "B"},
        .rate = std::nullopt,
        .rows_read = 1,
        .rows_kept = 1,
        .dropped = {},
        .repeated_codes = 0,
        .first_repeated_codes = {}}},
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.proves);
    const std::filesystem::path path = write_workbook(c.sheet);
    LoadReport report;
    const HsnTable table = load_excel(path, with_report(&report));
    // On a mismatch describe_load prints the report in readable form.
    EXPECT_EQ(report, c.expected) << describe_load(report);
    // Asking for a report must not change the catalogue the load returns.
    EXPECT_EQ(table, load_excel(path)) << "the report changes nothing in the catalogue";
  }
}

// The report is filled up to the failure: the header row and the code column are known, no
// description column binds, and no data row has been read.
TEST_F(ImportTest, ReportsTheHeadersOfAFailedLoad) {
  const std::filesystem::path path =
      write_workbook(Sheet{{text("HSN"), text("Rate")}, {text("0401"), text("5%")}});
  LoadReport report;
  EXPECT_THROW(load_excel(path, with_report(&report)), Error);
  EXPECT_EQ(report.header_row, 1u);
  EXPECT_EQ(report.code, (BoundHeader{"HSN", 0, "A"}));
  EXPECT_EQ(report.description, std::nullopt);
  EXPECT_EQ(report.rows_read, 0u);
}

TEST(LoadReport, ComesFromMemoryAsFromAFile) {
  // Three rows, each with an eight-digit code, so all three are kept.
  const std::vector<std::byte> bytes = workbook_of_rows(3);
  LoadReport report;
  load_excel_from_memory(bytes, with_report(&report));
  EXPECT_EQ(report.rows_read, 3u);
  EXPECT_EQ(report.rows_kept, 3u);
  EXPECT_EQ(report.code, (BoundHeader{"HSN", 0, "A"}));
}

TEST(ImportHsnDirectory, Loads2021Release) {
  const auto path = test_support::shared_data("hsn/HSN_SAC.2021-05.xlsx");
  // Skips the test when the shared workbook is not on disk.
  TARIVO_SKIP_IF_ABSENT(path);
  const HsnTable table = load_excel(path);
  ASSERT_EQ(table.size(), 17243u);
  EXPECT_EQ(table[0], (HsnRow{"0101", "live horses, asses, mules and hinnies - horses:", "", 0}));
  // The counts add up to the 17,243 kept rows, so every kept code has 4, 6 or 8 digits.
  EXPECT_EQ(code_lengths(table),
            (std::map<std::size_t, std::size_t>{{4, 1330}, {6, 2417}, {8, 13496}}));
  // The last row number is the size minus one, so row numbers run without gaps from 0.
  EXPECT_EQ(table[table.size() - 1].row_number, 17242u);
}

// The 98 rows that the 2021 list drops are its chapter headings, whose codes have two digits.
TEST(ImportHsnDirectory, Reports2021ReleaseDrops) {
  const auto path = test_support::shared_data("hsn/HSN_SAC.2021-05.xlsx");
  TARIVO_SKIP_IF_ABSENT(path);
  LoadReport report;
  load_excel(path, with_report(&report));
  // 17,341 read minus 17,243 kept leaves the 98 rows dropped for having no code digits.
  EXPECT_EQ(report.rows_read, 17341u);
  EXPECT_EQ(report.rows_kept, 17243u);
  EXPECT_EQ(report.dropped_for(DropReason::no_code_digits).count, 98u);
  // Only five sheet rows are listed while the count goes on to 98, in sheet order.
  EXPECT_EQ(report.dropped_for(DropReason::no_code_digits).sheet_rows,
            (std::vector<std::uint32_t>{2, 80, 165, 558, 632}));
  // None of the other reasons drops a row in this workbook.
  for (const DropReason reason :
       {DropReason::no_code_cell, DropReason::lost_leading_zero, DropReason::only_five_or_seven}) {
    EXPECT_EQ(report.dropped_for(reason).count, 0u);
  }
  EXPECT_EQ(report.repeated_codes, 0u);
  EXPECT_EQ(report.code, (BoundHeader{"HSN Code", 0, "A"}));
  EXPECT_EQ(report.description, (BoundHeader{"HSN Description", 1, "B"}));
  // The workbook has no column whose header qualifies as a rate.
  EXPECT_EQ(report.rate, std::nullopt);
}

// The 2023 release opens with a hidden sheet of stale codes; the visible HSN sheet is the list.
TEST(ImportHsnDirectory, Loads2023ReleaseFromItsFirstVisibleSheet) {
  const auto path = test_support::shared_data("hsn/HSN_SAC.2023-06.xlsx");
  TARIVO_SKIP_IF_ABSENT(path);
  const HsnTable table = load_excel(path);
  ASSERT_EQ(table.size(), 21156u);
  EXPECT_EQ(table[0].hsn, "0101");
  // The counts add up to the 21,156 rows of the table, so the stale codes of the hidden sheet are
  // not among them.
  EXPECT_EQ(code_lengths(table),
            (std::map<std::size_t, std::size_t>{{4, 1331}, {6, 5707}, {8, 14118}}));
  // Descriptions come out valid UTF-8 and already lower-cased, and the rate is empty text in every
  // row since no rate column binds.
  for (const HsnRow& row : table) {
    ASSERT_TRUE(is_valid_utf8(row.description)) << row.hsn;
    ASSERT_EQ(row.description, to_lower(row.description)) << row.hsn;
    ASSERT_EQ(row.rate, "") << row.hsn;
  }
}

// ---------------------------------------------------------------------------------------------
// Memory bounded by the file: texts shared by rows are stored once, and the catalogue's text has a
// bound.

// The longest text a cell holds, 32,767 characters, in mixed case with doubled spaces, so that
// its description differs from it.
std::string longest_cell_text() {
  // Repeats a 14-character pattern of mixed case and doubled spaces until it reaches the length,
  // then cuts it to exactly 32,767.
  std::string text;
  while (text.size() < 32'767) text += "Other  GOODS, ";
  text.resize(32'767);
  // Ends on a capital letter, so the last character also changes when lower-cased.
  text.back() = 'X';
  return text;
}

// A sheet of `rows` rows under a header "HSN", "Description", "GST Rate" whose description and
// rate cells all refer to the one shared string `shared`.
std::vector<std::byte> workbook_sharing_one_string(int rows, const std::string& shared) {
  // Codes are numbers in column A as in workbook_of; only the description and rate cells share
  // text.
  return workbook_of(
      rows,
      R"(<c r="A1" t="inlineStr"><is><t>HSN</t></is></c>)"
      R"(<c r="B1" t="inlineStr"><is><t>Description</t></is></c>)"
      R"(<c r="C1" t="inlineStr"><is><t>GST Rate</t></is></c>)",
      [](const std::string& r) {
        // Both cells refer to shared string index 0, the one string in the table.
        return "<c r=\"B" + r + "\" t=\"s\"><v>0</v></c><c r=\"C" + r + "\" t=\"s\"><v>0</v></c>";
      },
      "<si><t xml:space=\"preserve\">" + shared + "</t></si>");
}

// Copied per row, the two 32,767-character texts would take over 3 GB (50,000 rows × 2 × about 32
// KB); a total under 1,000,000 bytes holds only if each text is stored once.
TEST(ImportMemory, RowsSharingOneLongStringShareItsText) {
  const std::string shared = longest_cell_text();
  const HsnTable table = load_excel_from_memory(workbook_sharing_one_string(50'000, shared));
  ASSERT_EQ(table.size(), 50'000u);
  EXPECT_LT(table.text_bytes(), 1'000'000u);
  // The description is the normalised text in lower case, while the rate is normalised only, so
  // the two differ.
  const std::string description = to_lower(normalize_text(CellValue(shared)));
  const std::string rate = normalize_text(CellValue(shared));
  for (const std::size_t i : {std::size_t{0}, std::size_t{49'999}}) {
    SCOPED_TRACE(i);
    // The code of row i is its number, 10000000 + i, as workbook_of wrote it.
    EXPECT_EQ(table[i].hsn, std::to_string(10000000 + i));
    EXPECT_EQ(table[i].description, description);
    EXPECT_EQ(table[i].rate, rate);
    // Equal data pointers show every row points at the same stored text, not at equal copies.
    EXPECT_EQ(table[i].description.data(), table[0].description.data());
    EXPECT_EQ(table[i].rate.data(), table[0].rate.data());
  }
}

TEST(ImportMemory, ACatalogueOverItsTextBoundFailsWithItsMessage) {
  // 50,000 rows of distinct text take about 1.7 MB.
  const std::vector<std::byte> bytes = workbook_of_rows(50'000);
  // One bound to try and whether the catalogue is expected to fit under it.
  struct Case {
    const char* proves;
    std::size_t bound;
    bool fits;
  };
  // 1 << 20 is 1,048,576 bytes and 4 << 20 is 4,194,304 bytes, below and above the text of these
  // rows.
  const Case cases[] = {
      {"a bound below the text refuses the load", std::size_t{1} << 20, false},
      {"a bound above the text lets it load", std::size_t{4} << 20, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proves);
    if (c.fits) {
      // The progress callback is left empty; only the text bound is set.
      EXPECT_EQ(load_excel_from_memory(bytes, {.progress = {}, .max_text_bytes = c.bound}).size(),
                50'000u);
    } else {
      // The message names the bound in MiB, here 1 for a bound of 1 << 20 bytes.
      EXPECT_THAT(
          [&] { load_excel_from_memory(bytes, {.progress = {}, .max_text_bytes = c.bound}); },
          ThrowsMessage<Error>(
              StrEq("The catalogue is too large to load: its text would take more than 1 MiB "
                    "of memory.")));
    }
  }
}

}  // namespace
}  // namespace tarivo
