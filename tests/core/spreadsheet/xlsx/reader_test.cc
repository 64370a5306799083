/*
 * Checks the reader that delivers the rows of a workbook's first visible worksheet. Each case
 * builds a package in memory with the test_support zip helpers, reads it through
 * read_first_worksheet_from_memory, or through read_first_worksheet on a path or an opened
 * WorkbookFile, and compares the delivered rows as one compact string. Cases cover how cells are
 * typed, date and time styles, package layouts, the exact Error message for each refusal, text
 * encodings, and cell and part size limits. Later cases cover the file handle, large parts
 * inflated on other threads, progress reports and cancellation.
 */
#include "core/spreadsheet/reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "core/error.h"
#include "core/platform/paths.h"
#include "core/progress.h"
#include "core/spreadsheet/workbook_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/zip_fixture.h"

namespace tarivo {
namespace {

using test_support::MAIN_NS;
using test_support::make_workbook;
using test_support::make_zip;
using test_support::RELATIONSHIPS_NS;
using test_support::WorkbookXml;
using test_support::ZipEntry;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// One cell as the tests write it: column, then a kind letter and the value:
// s'text', i8471, f18.5, d2021-01-01 10:20:30, bTrue.
std::string render_cell(const SheetCell& cell) {
  // The column is the zero-based index the reader delivers, so A is 0 and C is 2; for example 18.5
  // in column C renders as "2=f18.5".
  std::string out = std::to_string(cell.column) + "=";
  // value() yields the variant; the chain below tries each alternative in turn, and only a value
  // that holds none of them falls through to "missing".
  const CellValue::Value& value = cell.value.value();
  if (const auto* text = std::get_if<std::string>(&value)) return out + "s'" + *text + "'";
  // The kind letter is how cases tell an int64 delivery from a double one: 8471 renders as
  // "i8471", but 84713010.0 renders as "f84713010".
  if (const auto* whole = std::get_if<std::int64_t>(&value))
    return out + "i" + std::to_string(*whole);
  if (const auto* floating = std::get_if<double>(&value)) {
    char buffer[64];
    // to_chars with no format writes the shortest text that reads back as the same double, and
    // ignores the locale. So 1E3 renders as "f1000", 1E7 as "f1e+07" and 4.9e-324 as "f5e-324".
    auto result = std::to_chars(buffer, buffer + sizeof buffer, *floating);
    return out + "f" + std::string(buffer, result.ptr);
  }
  if (const auto* truth = std::get_if<bool>(&value)) return out + (*truth ? "bTrue" : "bFalse");
  if (const auto* date = std::get_if<DateTime>(&value)) {
    char buffer[64];
    // Fixed-width fields, so midnight on 2024-04-01 renders as "d2024-04-01 00:00:00" and expected
    // strings can be written literally.
    std::snprintf(buffer, sizeof buffer, "d%04d-%02d-%02d %02d:%02d:%02d", date->year, date->month,
                  date->day, date->hour, date->minute, date->second);
    return out + buffer;
  }
  return out + "missing";
}

// Every delivered row as "index: cell cell ...", rows separated by " | ".
std::string read_all(const std::vector<std::byte>& bytes) {
  std::string out;
  // The handler runs once per delivered row, in order. Rows the reader skips because no cell holds
  // a value never appear, so indices can jump, as in the case that renders as "2: 1=i7".
  read_first_worksheet_from_memory(bytes, [&](const SheetRow& row) {
    // The separator goes only between rows; an empty result means no row was delivered at all.
    if (!out.empty()) out += " | ";
    // row.index is zero-based, so sheet row 1 renders as "0:".
    out += std::to_string(row.index) + ":";
    for (const SheetCell& cell : row.cells) out += " " + render_cell(cell);
  });
  return out;
}

// A worksheet part whose only cell A1 holds `text`, so tests see which sheet was read.
std::string sheet_saying(const std::string& text) {
  // An inline string needs no shared strings part, so any package with this sheet part reads on
  // its own.
  return std::string("<worksheet xmlns=\"") + MAIN_NS +
         "\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" + text +
         "</t></is></c></row></sheetData></worksheet>";
}

// Wraps relationship elements in a relationships root in the package relationships namespace,
// which every _rels part uses.
std::string relationships(const std::string& inner) {
  return std::string("<Relationships xmlns=\"") + test_support::PACKAGE_RELATIONSHIPS_NS + "\">" +
         inner + "</Relationships>";
}

// Type is RELATIONSHIPS_NS, "/", then kind, for example "worksheet", "chartsheet" or
// "officeDocument". The target goes in as given, so cases can pass absolute, relative or odd-cased
// paths.
std::string relationship(const std::string& id, const std::string& kind,
                         const std::string& target) {
  return "<Relationship Id=\"" + id + "\" Type=\"" + RELATIONSHIPS_NS + "/" + kind +
         "\" Target=\"" + target + "\"/>";
}

// properties is placed before <sheets>, where a workbookPr carrying date1904 belongs. The r prefix
// is bound so that each sheet's r:id attribute resolves.
std::string workbook(const std::string& sheets, const std::string& properties = "") {
  return std::string("<workbook xmlns=\"") + MAIN_NS + "\" xmlns:r=\"" + RELATIONSHIPS_NS + "\">" +
         properties + "<sheets>" + sheets + "</sheets></workbook>";
}

// entries is taken by value, so a shared base list stays untouched and can seed many cases.
std::vector<ZipEntry> with_entry(std::vector<ZipEntry> entries, const std::string& name,
                                 const std::string& data) {
  // Names compare exactly, so "xl\\workbook.xml" and "xl/workbook.xml" count as two different
  // entries here.
  for (ZipEntry& entry : entries) {
    if (entry.name == name) {
      entry.data = data;
      return entries;
    }
  }
  // No entry has the name yet, so the part is added rather than replaced.
  entries.push_back({name, data});
  return entries;
}

// Erases every entry of that name from a copy, which lets one base build many damaged packages.
std::vector<ZipEntry> without_entry(std::vector<ZipEntry> entries, const std::string& name) {
  std::erase_if(entries, [&](const ZipEntry& entry) { return entry.name == name; });
  return entries;
}

// An inline-string cell at `reference`, the form most cases use to place known text in a known
// column.
std::string inline_cell(const std::string& reference, const std::string& text) {
  return "<c r=\"" + reference + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

// One case of cell reading: make_workbook builds a package from xml, and expected is what read_all
// must render for it.
struct CellCase {
  // Shown by SCOPED_TRACE when the case fails.
  const char* name;
  WorkbookXml xml;
  const char* expected;
};

TEST(ReadFirstWorksheet, DeliversEveryKindOfCell) {
  // Shared string indices are zero-based, so <v>1</v> in the first case picks the second <si>. The
  // rich-text runs of a string are joined, and phonetic rPh runs are dropped. An integer literal
  // that fits int64 comes back whole. One outside int64 keeps its digits as text once surrounding
  // spaces, a plus sign and leading zeros are stripped: " +00012345678901234567890 " gives
  // '12345678901234567890', which is above 9223372036854775807.
  const CellCase cases[] = {
      {"shared string",
       {"<row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c></row>",
        "<si><t>x</t></si><si><t>HSN Code</t></si>"},
       "0: 0=s'HSN Code'"},
      {"rich-text runs are joined",
       {"<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>",
        "<si><r><t xml:space=\"preserve\">Live </t></r><r><rPr><b/></rPr><t>animals</t></r></si>"},
       "0: 0=s'Live animals'"},
      {"phonetic runs are left out",
       {"<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>",
        "<si><t>東京</t><rPh sb=\"0\" eb=\"2\"><t>トウキョウ</t></rPh><phoneticPr "
        "fontId=\"1\"/></si>"},
       "0: 0=s'東京'"},
      {"inline string keeps leading zeros",
       {"<row r=\"1\">" + inline_cell("A1", "0401") + "</row>"},
       "0: 0=s'0401'"},
      {"inline rich text without phonetics",
       {"<row r=\"1\"><c r=\"A1\" "
        "t=\"inlineStr\"><is><r><t>ab</t></r><r><t>cd</t></r><rPh><t>x</t></rPh></is></c></row>"},
       "0: 0=s'abcd'"},
      {"formula string result",
       {"<row r=\"1\"><c r=\"A1\" t=\"str\"><f>B1&amp;\"k\"</f><v>milk</v></c></row>"},
       "0: 0=s'milk'"},
      {"booleans",
       {"<row r=\"1\"><c r=\"A1\" t=\"b\"><v>1</v></c><c r=\"B1\" t=\"b\"><v>0</v></c></row>"},
       "0: 0=bTrue 1=bFalse"},
      {"error cell as its text",
       {"<row r=\"1\"><c r=\"A1\" t=\"e\"><v>#N/A</v></c></row>"},
       "0: 0=s'#N/A'"},
      {"integer literal is a whole number",
       {"<row r=\"1\"><c r=\"A1\"><v>8471</v></c><c r=\"B1\" t=\"n\"><v>-3</v></c></row>"},
       "0: 0=i8471 1=i-3"},
      {"other numbers are floating",
       {"<row r=\"1\"><c r=\"A1\"><v>18.5</v></c><c r=\"B1\"><v>1E3</v></c><c "
        "r=\"C1\"><v>84713010.0</v></c></row>"},
       "0: 0=f18.5 1=f1000 2=f84713010"},
      {"integers beyond int64 keep their digits",
       {"<row r=\"1\"><c r=\"A1\"><v>9223372036854775807</v></c><c "
        "r=\"B1\"><v>9223372036854775808</v></c><c r=\"C1\"><v>-9223372036854775809</v></c>"
        "<c r=\"D1\"><v>123456789012345678901234567890</v></c><c r=\"E1\"><v> "
        "+00012345678901234567890 </v></c><c r=\"F1\"><v>-9223372036854775808</v></c></row>"},
       "0: 0=i9223372036854775807 1=s'9223372036854775808' 2=s'-9223372036854775809' "
       "3=s'123456789012345678901234567890' 4=s'12345678901234567890' "
       "5=i-9223372036854775808"},
      {"an inline string of empty text is empty text, not a missing cell",
       {"<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t/></is></c><c r=\"B1\" "
        "t=\"inlineStr\"><is><t></t></is></c><c r=\"C1\" t=\"inlineStr\"/></row>"},
       "0: 0=s'' 1=s''"},
      {"ISO dates",
       {"<row r=\"1\"><c r=\"A1\" t=\"d\"><v>2021-01-01T10:20:30Z</v></c><c r=\"B1\" "
        "t=\"d\"><v>2024-04-01</v></c></row>"},
       "0: 0=d2021-01-01 10:20:30 1=d2024-04-01 00:00:00"},
      {"an ISO date that is not one stays text",
       {"<row r=\"1\"><c r=\"A1\" t=\"d\"><v>2021-02-30</v></c></row>"},
       "0: 0=s'2021-02-30'"},
      {"escapes are decoded",
       {"<row r=\"1\">" + inline_cell("A1", "A_x000D_B") + inline_cell("B1", "_x005F_x0041_") +
            inline_cell("C1", "_xD83D__xDE00_") + inline_cell("D1", "_x00e9_ _xZZZZ_") +
            "<c r=\"E1\" t=\"s\"><v>0</v></c></row>",
        "<si><t>tab_x0009_here</t></si>"},
       "0: 0=s'A\rB' 1=s'_x0041_' 2=s'😀' 3=s'é _xZZZZ_' 4=s'tab\there'"},
      {"XML character entities",
       {"<row r=\"1\">" + inline_cell("A1", "a &amp; b&#10;c") + "</row>"},
       "0: 0=s'a & b\nc'"},
      {"cells and rows without r follow the previous ones",
       {"<row><c t=\"inlineStr\"><is><t>a</t></is></c><c r=\"C1\"><v>1</v></c><c><v>2</v></c></row>"
        "<row r=\"5\"><c><v>3</v></c></row><row><c/><c><v>4</v></c></row>"},
       "0: 0=s'a' 2=i1 3=i2 | 4: 0=i3 | 5: 1=i4"},
      {"cells without a value and rows without cells are not delivered",
       {"<row r=\"1\"><c r=\"A1\" s=\"0\"/><c r=\"B1\"><f>1+1</f></c><c r=\"C1\"><v></v></c></row>"
        "<row r=\"2\"/><row r=\"3\"><c r=\"B3\"><v>7</v></c></row>"},
       "2: 1=i7"},
      {"an empty string is delivered",
       {"<row r=\"1\"><c r=\"A1\" t=\"str\"><v></v></c></row>"},
       "0: 0=s''"},
      {"the last cell of the largest sheet",
       {"<row r=\"1048576\"><c r=\"XFD1048576\"><v>1</v></c></row>"},
       "1048575: 16383=i1"},
      {"cells out of column order are sorted, the later of two in a column wins",
       {"<row r=\"1\"><c r=\"C1\"><v>3</v></c><c r=\"A1\"><v>1</v></c><c "
        "r=\"C1\"><v>4</v></c></row>"},
       "0: 0=i1 2=i4"},
      {"cells refilled row after row keep no trace of the previous row",
       {"<row r=\"1\">" + inline_cell("A1", "a description longer than sixteen") +
        "<c r=\"B1\"><v>1</v></c></row><row r=\"2\">" + inline_cell("A2", "ab") +
        inline_cell("B2", "x") + "</row><row r=\"3\"><c r=\"A3\"><v>7</v></c></row>"},
       "0: 0=s'a description longer than sixteen' 1=i1 | 1: 0=s'ab' 1=s'x' | 2: 0=i7"},
      {"lower-case references", {"<row r=\"2\"><c r=\"b2\"><v>1</v></c></row>"}, "1: 1=i1"},
      {"numbers too close to 0 for a double read as 0, the smallest that is not stays",
       {"<row r=\"1\"><c r=\"A1\"><v>1e-400</v></c><c r=\"B1\"><v>-1E-400</v></c>"
        "<c r=\"C1\"><v>0.000123e-99999999999999999999</v></c><c r=\"D1\"><v>4.9e-324</v></c>"
        "</row>"},
       "0: 0=f0 1=f0 2=f0 3=f5e-324"},
  };
  // Cells and rows without r continue from the previous ones. In that case A1 is column 0, the
  // explicit C1 is 2, so the next bare cell is 3. The bare row after row 5 is row 6, index 5. A
  // number cell with no value, even <v></v>, is not delivered, yet an empty str or inline string
  // is delivered as ''.
  for (const CellCase& c : cases) {
    // Every case shares the one expectation below, so the trace is what names the failing case.
    SCOPED_TRACE(c.name);
    // XFD1048576 is the last cell: XFD is 24·676 + 6·26 + 4 = 16384, so column index 16383 and row
    // index 1048575. Out-of-order cells come back sorted by column, and the later of two cells in
    // one column wins: C1=3, A1=1, C1=4 gives "0=i1 2=i4".
    EXPECT_EQ(read_all(make_workbook(c.xml)), c.expected);
  }
}

// A workbook whose cell A1 holds `value` formatted with cell style 1 of `styles`.
WorkbookXml styled(const std::string& value, const std::string& styles,
                   const std::string& properties = "") {
  // A1 carries s="1", the second xf of cellXfs, so every style list built below puts the format
  // under test at index 1. The empty second field leaves shared strings out.
  return {"<row r=\"1\"><c r=\"A1\" s=\"1\"><v>" + value + "</v></c></row>", "", styles,
          properties};
}

std::string custom_format(const std::string& code) {
  // Custom format id 164 is tied to xf 1, while xf 0 uses id 0. The master style in cellStyleXfs
  // names built-in 14, a date format, yet the non-date custom codes still read as numbers, so only
  // the cellXfs entry decides.
  return "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"" + code +
         "\"/></numFmts><cellStyleXfs count=\"1\"><xf numFmtId=\"14\"/></cellStyleXfs>"
         "<cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"164\" applyNumberFormat=\"1\"/>"
         "</cellXfs>";
}

std::string builtin_format(int id) {
  // Built-in ids only, with no numFmts element, so the reader must know on its own which ids such
  // as 14, 22 or 46 mean dates.
  return "<cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"" + std::to_string(id) +
         "\"/></cellXfs>";
}

TEST(ReadFirstWorksheet, ReadsDateFormattedNumbersAsDates) {
  const std::string iso = custom_format("yyyy-mm-dd");
  // Passed as properties, this makes styled insert a workbookPr that switches the workbook to the
  // 1904 system.
  const std::string date1904 = "<workbookPr date1904=\"1\"/>";
  // Serials count days with 1 as 1900-01-01; 60 is the 29 February 1900 that spreadsheets count,
  // so 61 is 1 March. The fraction times 86400 gives seconds: 0.00001157 × 86400 ≈ 0.9996 rounds
  // to 1 s. 0.999999999 × 86400 ≈ 86399.9999 rounds to 86400, which carries into 1900-01-02.
  const CellCase cases[] = {
      {"serial 1 is 1900-01-01", styled("1", iso), "0: 0=d1900-01-01 00:00:00"},
      {"serial 59 is 1900-02-28", styled("59", iso), "0: 0=d1900-02-28 00:00:00"},
      {"serial 60 is the 1900-02-29 spreadsheets count", styled("60", iso),
       "0: 0=d1900-02-29 00:00:00"},
      {"serial 61 is 1900-03-01", styled("61", iso), "0: 0=d1900-03-01 00:00:00"},
      {"a time of day", styled("45383.5", iso), "0: 0=d2024-04-01 12:00:00"},
      {"rounded to the second", styled("44197.00001157", iso), "0: 0=d2021-01-01 00:00:01"},
      {"rounding carries into the next day", styled("1.999999999", iso),
       "0: 0=d1900-01-02 00:00:00"},
      {"1904 system", styled("42735", iso, date1904), "0: 0=d2021-01-01 00:00:00"},
      {"1904 system day 1", styled("1", iso, date1904), "0: 0=d1904-01-02 00:00:00"},
      {"1904 system as true", styled("1", iso, "<workbookPr date1904=\"true\"/>"),
       "0: 0=d1904-01-02 00:00:00"},
      {"beyond year 9999 stays a number", styled("1E7", iso), "0: 0=f1e+07"},
      {"built-in 14", styled("44197", builtin_format(14)), "0: 0=d2021-01-01 00:00:00"},
      {"built-in 22", styled("44197.25", builtin_format(22)), "0: 0=d2021-01-01 06:00:00"},
      {"built-in 45", styled("1.5", builtin_format(45)), "0: 0=d1900-01-01 12:00:00"},
      {"built-in 47", styled("1.5", builtin_format(47)), "0: 0=d1900-01-01 12:00:00"},
      {"built-in 46 is a duration, not a date", styled("10.5", builtin_format(46)), "0: 0=f10.5"},
      {"built-in 10 is a percentage", styled("0.18", builtin_format(10)), "0: 0=f0.18"},
      {"built-in 49 is text", styled("8471", builtin_format(49)), "0: 0=i8471"},
      {"a differential format does not change a cell style",
       styled("44197",
              "<numFmts><numFmt numFmtId=\"164\" formatCode=\"0.00\"/></numFmts>"
              "<dxfs><dxf><numFmt numFmtId=\"164\" formatCode=\"yyyy\"/></dxf></dxfs>"
              "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/></cellXfs>"),
       "0: 0=i44197"},
      {"style index beyond the styles",
       {"<row r=\"1\"><c r=\"A1\" s=\"9\"><v>1</v></c></row>", "", iso},
       "0: 0=i1"},
      {"text in a date style stays text",
       {"<row r=\"1\"><c r=\"A1\" s=\"1\" t=\"inlineStr\"><is><t>44197</t></is></c></row>", "",
        iso},
       "0: 0=s'44197'"},
  };
  // In the 1904 system 42735 gives the 2021-01-01 that 44197 gives in the 1900 one, so the two
  // systems lie 1462 days apart, and day 1 there is 1904-01-02. Serials past year 9999, durations
  // (46), percentages (10) and text (49) stay numbers.
  for (const CellCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Style index 9 with only two xfs raises no error; the cell reads as if unstyled, as "i1".
    EXPECT_EQ(read_all(make_workbook(c.xml)), c.expected);
  }
}

// Times of day read the same in both date systems; `date_time_1900` and `date_time_1904` differ
// only for numbers of 1 and above, which keep their date-time.
TEST(ReadFirstWorksheet, ReadsDateOrTimeFormattedNumbersBelowOneAsTimesOfDay) {
  // Each value is read twice, once in each date system; the two expected strings differ only for
  // values of 1 and above.
  struct Case {
    const char* name;
    std::string value;
    std::string styles;
    const char* date_time_1900;
    const char* date_time_1904;
  };
  const std::string time = custom_format("hh:mm");
  const std::string date = custom_format("yyyy-mm-dd");
  // A time of day comes back as text 'hh:mm:ss', not as a DateTime. For example 0.395833333333333
  // × 86400 = 34200 s, which is 09:30:00. 0.3958 × 86400 = 34197.12 s, which rounds to 09:29:57.
  const Case cases[] = {
      {"09:30 with a time format", "0.395833333333333", time, "0: 0=s'09:30:00'",
       "0: 0=s'09:30:00'"},
      {"09:30 with a built-in time format", "0.395833333333333", builtin_format(20),
       "0: 0=s'09:30:00'", "0: 0=s'09:30:00'"},
      {"00:00 with a date format", "0", date, "0: 0=s'00:00:00'", "0: 0=s'00:00:00'"},
      {"00:00 as a floating number with a date format", "0.0", builtin_format(14),
       "0: 0=s'00:00:00'", "0: 0=s'00:00:00'"},
      {"rounded to the nearest second", "0.3958", time, "0: 0=s'09:29:57'", "0: 0=s'09:29:57'"},
      {"23:59:59.4 rounds down", "0.999993055555556", time, "0: 0=s'23:59:59'", "0: 0=s'23:59:59'"},
      // Rounding up would give midnight: the start of the day, or with the day carried the date
      // 1900-01-01 or 1904-01-02; the time stays the last second of its own day instead.
      {"23:59:59.6 stays in its day", "0.999995370370370", time, "0: 0=s'23:59:59'",
       "0: 0=s'23:59:59'"},
      {"a hair below 1 stays in its day", "0.999999999", date, "0: 0=s'23:59:59'",
       "0: 0=s'23:59:59'"},
      {"1 keeps its date-time", "1", time, "0: 0=d1900-01-01 00:00:00",
       "0: 0=d1904-01-02 00:00:00"},
      {"1.395833333333333 keeps its date-time", "1.395833333333333", time,
       "0: 0=d1900-01-01 09:30:00", "0: 0=d1904-01-02 09:30:00"},
      {"a duration keeps its number", "0.395833333333333", builtin_format(46),
       "0: 0=f0.395833333333333", "0: 0=f0.395833333333333"},
      {"without a date format a fraction stays a number", "0.5", builtin_format(0), "0: 0=f0.5",
       "0: 0=f0.5"},
  };
  // 0.999993055555556 × 86400 ≈ 86399.4 rounds down to 23:59:59. 0.999995370370370 × 86400 ≈
  // 86399.6 would round up to 86400, so it is held at 23:59:59 instead.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built-in 20 is a time format and 0 is General, so each case's style decides whether the
    // fraction becomes a time at all.
    EXPECT_EQ(read_all(make_workbook(styled(c.value, c.styles))), c.date_time_1900);
    // The same cell again, with workbookPr date1904 added to the workbook.
    EXPECT_EQ(read_all(make_workbook(styled(c.value, c.styles, "<workbookPr date1904=\"1\"/>"))),
              c.date_time_1904);
  }
}

TEST(ReadFirstWorksheet, ReadsAnIsoTimeAloneAsATimeOfDay) {
  struct Case {
    const char* stored;
    const char* expected;
  };
  // Fractions of a second round to the nearest second: 10:20:30.6 gives 10:20:31. A lone
  // 23:59:59.6 stays 23:59:59, while with a date it carries into 2024-04-02. 24:00:00, and a time
  // followed by other text, stay as the stored text.
  const Case cases[] = {
      {"09:30", "0: 0=s'09:30:00'"},
      {"10:20:30.6", "0: 0=s'10:20:31'"},
      {"10:20:30Z", "0: 0=s'10:20:30'"},
      {"23:59:59.6", "0: 0=s'23:59:59'"},
      {"2024-04-01T23:59:59.6", "0: 0=d2024-04-02 00:00:00"},
      {"24:00:00", "0: 0=s'24:00:00'"},
      {"10:20:30 later", "0: 0=s'10:20:30 later'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // Each stored value becomes the ISO value of a t="d" cell A1.
    const WorkbookXml xml{std::string("<row r=\"1\"><c r=\"A1\" t=\"d\"><v>") + c.stored +
                          "</v></c></row>"};
    EXPECT_EQ(read_all(make_workbook(xml)), c.expected);
  }
}

TEST(ReadFirstWorksheet, TellsDateFormatsFromNumberFormats) {
  struct Case {
    const char* code;
    bool date;
  };
  // A date code needs a d, m, y, h or s token, and still counts after a locale tag such as [$-409]
  // or a quoted literal. Bracketed elapsed codes such as [h] and [mm] are durations. Letters
  // inside quotes ("days") or after a backslash (\d) are not tokens, and neither are the E of
  // scientific notation nor color or condition brackets. &quot; and &lt; are XML escapes inside
  // the attribute.
  const Case cases[] = {
      {"yyyy-mm-dd", true},
      {"dd/mm/yyyy hh:mm", true},
      {"[$-409]d-mmm-yy;@", true},
      {"&quot;Date: &quot;yyyy", true},
      {"h:mm AM/PM", true},
      {"mm:ss.0", true},
      {"[h]:mm:ss", false},
      {"[mm]:ss", false},
      {"General", false},
      {"0.00%", false},
      {"#,##0;[Red]-#,##0", false},
      {"0.00E+00", false},
      {"&quot;days&quot; 0", false},
      {"0\\d", false},
      {"_(* #,##0_);_(* (#,##0);_(* &quot;-&quot;_);_(@_)", false},
      {"[Red][&lt;=100]0;[Blue]0", false},
      {"@", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // 44197 is 2021-01-01 in the 1900 system, so each code either turns it into that DateTime or
    // leaves the whole number 44197.
    EXPECT_EQ(read_all(make_workbook(styled("44197", custom_format(c.code)))),
              c.date ? "0: 0=d2021-01-01 00:00:00" : "0: 0=i44197");
  }
}

// Like CellCase, but holds a whole zip entry list, for cases about how the reader finds its parts.
struct PackageCase {
  const char* name;
  std::vector<ZipEntry> entries;
  const char* expected;
};

TEST(ReadFirstWorksheet, FindsTheFirstVisibleWorksheet) {
  // A default package; each case replaces only the parts it varies.
  const std::vector<ZipEntry> base = test_support::workbook_entries({});
  // Both sheet parts exist in every case, each saying its own name, so the output shows which part
  // the reader chose. Only workbook.xml and its relationships vary.
  auto two_sheets = [&](const std::string& sheets, const std::string& rels) {
    auto entries = with_entry(base, "xl/workbook.xml", workbook(sheets));
    entries = with_entry(entries, "xl/_rels/workbook.xml.rels", relationships(rels));
    entries = with_entry(entries, "xl/worksheets/sheet1.xml", sheet_saying("one"));
    return with_entry(entries, "xl/worksheets/sheet2.xml", sheet_saying("two"));
  };
  // rId1 leads to sheet1 and rId2 to sheet2, so the r:id order in <sheets> decides which part is
  // first.
  const std::string both = relationship("rId1", "worksheet", "worksheets/sheet1.xml") +
                           relationship("rId2", "worksheet", "worksheets/sheet2.xml");
  // rId1 is typed chartsheet, so the sheet listed first is not a worksheet and the next one is
  // read.
  const std::string chart = relationship("rId1", "chartsheet", "chartsheets/sheet1.xml") +
                            relationship("rId2", "worksheet", "worksheets/sheet2.xml");
  // Targets resolve from the workbook part's folder xl/. "../xl/./worksheets/sheet2.xml" goes up
  // to the root and back into xl, dropping ".". A leading "/" starts from the package root. Part
  // names compare case-insensitively, so "Worksheets/Sheet2.XML" finds xl/worksheets/sheet2.xml.
  // In these three cases the lone listed sheet points at sheet2, so 'two' proves the target was
  // followed.
  const PackageCase cases[] = {
      {"workbook order, not part names",
       two_sheets("<sheet name=\"B\" sheetId=\"2\" r:id=\"rId2\"/><sheet name=\"A\" sheetId=\"1\" "
                  "r:id=\"rId1\"/>",
                  both),
       "0: 0=s'two'"},
      {"a hidden first sheet is passed over",
       two_sheets("<sheet name=\"A\" sheetId=\"1\" state=\"hidden\" r:id=\"rId1\"/><sheet "
                  "name=\"B\" sheetId=\"2\" r:id=\"rId2\"/>",
                  both),
       "0: 0=s'two'"},
      {"a very hidden first sheet is passed over",
       two_sheets("<sheet name=\"A\" sheetId=\"1\" state=\"veryHidden\" r:id=\"rId1\"/><sheet "
                  "name=\"B\" sheetId=\"2\" r:id=\"rId2\"/>",
                  both),
       "0: 0=s'two'"},
      {"when all are hidden the first is read",
       two_sheets("<sheet name=\"A\" sheetId=\"1\" state=\"hidden\" r:id=\"rId1\"/><sheet "
                  "name=\"B\" sheetId=\"2\" state=\"hidden\" r:id=\"rId2\"/>",
                  both),
       "0: 0=s'one'"},
      {"a chartsheet is not a worksheet",
       two_sheets("<sheet name=\"Chart\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"B\" "
                  "sheetId=\"2\" r:id=\"rId2\"/>",
                  chart),
       "0: 0=s'two'"},
      {"absolute target",
       two_sheets("<sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/>",
                  relationship("rId1", "worksheet", "/xl/worksheets/sheet2.xml")),
       "0: 0=s'two'"},
      {"relative target with ..",
       two_sheets("<sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/>",
                  relationship("rId1", "worksheet", "../xl/./worksheets/sheet2.xml")),
       "0: 0=s'two'"},
      {"part names differ in case",
       two_sheets("<sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/>",
                  relationship("rId1", "worksheet", "Worksheets/Sheet2.XML")),
       "0: 0=s'two'"},
  };
  for (const PackageCase& c : cases) {
    SCOPED_TRACE(c.name);
    // make_zip turns the entry list into package bytes, so these cases reach the reader the same
    // way real files do.
    EXPECT_EQ(read_all(make_zip(c.entries)), c.expected);
  }
}

TEST(ReadFirstWorksheet, ReadsPackagesLaidOutOtherwise) {
  // The Strict-conformance namespace URIs, which differ from MAIN_NS and RELATIONSHIPS_NS.
  const std::string strict_main = "http://purl.oclc.org/ooxml/spreadsheetml/main";
  const std::string strict_rels = "http://purl.oclc.org/ooxml/officeDocument/relationships";
  // The _rels parts keep the package relationships namespace even in Strict packages, as the case
  // below shows.
  const std::string package_rels = test_support::PACKAGE_RELATIONSHIPS_NS;
  // The first case puts the workbook at the root; it is found only through the officeDocument
  // relationship, and its own relationships are _rels/book.xml.rels beside it. In the Strict case,
  // date1904 and built-in 14 on B1 turn serial 1 into 1904-01-02, so workbook properties and
  // styles are read under Strict namespaces too. In the prefixed case, elements are matched by
  // namespace, not by tag text. In the last case, '\' in entry names is read as '/'.
  const PackageCase cases[] = {
      {"workbook at the package root, found through _rels/.rels",
       {{"_rels/.rels", relationships(relationship("rId1", "officeDocument", "/book.xml"))},
        {"book.xml", workbook("<sheet name=\"A\" sheetId=\"1\" r:id=\"rId7\"/>")},
        {"_rels/book.xml.rels", relationships(relationship("rId7", "worksheet", "data/first.xml"))},
        {"data/first.xml", sheet_saying("root")}},
       "0: 0=s'root'"},
      {"Strict namespaces",
       {{"_rels/.rels", "<Relationships xmlns=\"" + package_rels +
                            "\"><Relationship Id=\"r1\" Type=\"" + strict_rels +
                            "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml", "<workbook xmlns=\"" + strict_main + "\" xmlns:r=\"" + strict_rels +
                                "\"><workbookPr date1904=\"1\"/><sheets><sheet name=\"A\" "
                                "sheetId=\"1\" r:id=\"r1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"" + package_rels + "\"><Relationship Id=\"r1\" Type=\"" +
             strict_rels +
             "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"r2\" Type=\"" +
             strict_rels +
             "/sharedStrings\" Target=\"sharedStrings.xml\"/><Relationship Id=\"r3\" Type=\"" +
             strict_rels + "/styles\" Target=\"styles.xml\"/></Relationships>"},
        {"xl/sharedStrings.xml", "<sst xmlns=\"" + strict_main + "\"><si><t>strict</t></si></sst>"},
        {"xl/styles.xml",
         "<styleSheet xmlns=\"" + strict_main +
             "\"><cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs></styleSheet>"},
        {"xl/worksheets/sheet1.xml",
         "<worksheet xmlns=\"" + strict_main +
             "\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" "
             "s=\"1\"><v>1</v></c></row></sheetData></worksheet>"}},
       "0: 0=s'strict' 1=d1904-01-02 00:00:00"},
      {"prefixed elements",
       {{"_rels/.rels", relationships(relationship("rId1", "officeDocument", "xl/workbook.xml"))},
        {"xl/workbook.xml", std::string("<x:workbook xmlns:x=\"") + MAIN_NS + "\" xmlns:r=\"" +
                                RELATIONSHIPS_NS +
                                "\"><x:sheets><x:sheet name=\"A\" sheetId=\"1\" "
                                "r:id=\"rId1\"/></x:sheets></x:workbook>"},
        {"xl/_rels/workbook.xml.rels",
         relationships(relationship("rId1", "worksheet", "worksheets/sheet1.xml") +
                       relationship("rId2", "sharedStrings", "sharedStrings.xml"))},
        {"xl/sharedStrings.xml",
         std::string("<x:sst xmlns:x=\"") + MAIN_NS +
             "\"><x:si><x:r><x:t>pre</x:t></x:r><x:r><x:t>fixed</x:t></x:r></x:si></x:sst>"},
        {"xl/worksheets/sheet1.xml",
         std::string("<x:worksheet xmlns:x=\"") + MAIN_NS +
             "\"><x:sheetData><x:row r=\"1\"><x:c r=\"A1\" t=\"s\"><x:v>0</x:v></x:c><x:c r=\"B1\" "
             "t=\"inlineStr\"><x:is><x:t>in</x:t></x:is></x:c></x:row></x:sheetData></"
             "x:worksheet>"}},
       "0: 0=s'prefixed' 1=s'in'"},
      {"backslashes in zip entry names",
       {{"_rels\\.rels", relationships(relationship("rId1", "officeDocument", "xl/workbook.xml"))},
        {"xl\\workbook.xml", workbook("<sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/>")},
        {"xl\\_rels\\workbook.xml.rels",
         relationships(relationship("rId1", "worksheet", "worksheets/sheet1.xml"))},
        {"xl\\worksheets\\sheet1.xml", sheet_saying("back")}},
       "0: 0=s'back'"},
  };
  for (const PackageCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The second field of each case is a full entry list, so make_zip is called here rather than
    // make_workbook.
    EXPECT_EQ(read_all(make_zip(c.entries)), c.expected);
  }
}

// Raw file bytes, and the exact message the Error they cause must carry.
struct FailureCase {
  const char* name;
  std::vector<std::byte> bytes;
  const char* message;
};

// Copies the characters byte for byte, so arbitrary bytes and embedded NULs, such as the 504 zero
// bytes below, arrive intact; empty text gives an empty vector.
std::vector<std::byte> bytes_of(const std::string& text) {
  std::vector<std::byte> bytes(text.size());
  std::memcpy(bytes.data(), text.data(), text.size());
  return bytes;
}

// The default package with only its worksheet part replaced, for cases about the sheet XML itself.
std::vector<std::byte> with_sheet(const std::string& sheet_xml) {
  return make_zip(
      with_entry(test_support::workbook_entries({}), "xl/worksheets/sheet1.xml", sheet_xml));
}

// The default package with the given sheet data and shared strings; an empty shared_strings
// argument means no strings.
std::vector<std::byte> with_cells(const std::string& sheet_data,
                                  const std::string& shared_strings = "") {
  return make_workbook({sheet_data, shared_strings});
}

// A workbook whose sheet part is stored uncompressed, with one byte of its cell text changed
// after the checksum was taken.
std::vector<std::byte> with_bad_checksum() {
  // The word "checksummed" lets the loop below find the cell text in the zip bytes.
  auto entries = with_entry(test_support::workbook_entries({}), "xl/worksheets/sheet1.xml",
                            sheet_saying("checksummed"));
  // Stored entries are not deflated, so the cell text appears verbatim in the archive and can be
  // edited in place.
  for (ZipEntry& entry : entries) entry.stored = true;
  std::vector<std::byte> bytes = make_zip(entries);
  const std::string needle = "checksummed";
  // Scans for the first occurrence and turns its leading 'c' into 'C'. The length is unchanged, so
  // the only thing left wrong is the checksum.
  for (std::size_t i = 0; i + needle.size() <= bytes.size(); ++i) {
    if (std::memcmp(bytes.data() + i, needle.data(), needle.size()) == 0) {
      bytes[i] = std::byte{'C'};
      // One changed byte is enough.
      break;
    }
  }
  return bytes;
}

// A workbook whose central directory declares that its worksheet inflates to 2 GiB, though it
// holds a few bytes: the declaration alone must refuse it.
std::vector<std::byte> declaring_a_2_gib_sheet() {
  // Only the declared size is changed below; the data itself stays a few bytes.
  std::vector<std::byte> bytes = make_workbook({});
  const std::string name = "xl/worksheets/sheet1.xml";
  // A central directory entry is a 46-byte fixed header followed by the file name, so the
  // signature plus the name at offset 46 marks this part's entry.
  for (std::size_t i = 0; i + 46 + name.size() <= bytes.size(); ++i) {
    if (std::memcmp(bytes.data() + i, "PK\x01\x02", 4) == 0 &&
        std::memcmp(bytes.data() + i + 46, name.data(), name.size()) == 0) {
      // The uncompressed size, little-endian at offset 24 of the central directory entry.
      const unsigned char size[4] = {0x00, 0x00, 0x00, 0x80};
      // Every matching entry is changed, since the loop does not stop at the first.
      std::memcpy(bytes.data() + i + 24, size, 4);
    }
  }
  return bytes;
}

TEST(ReadFirstWorksheet, RefusesBadWorkbooksWithAMessage) {
  // A 512-byte block that begins with the compound file signature: it is told apart as .xls by its
  // first bytes and only then refused for its header, here its sector size.
  std::vector<std::byte> ole2 =
      bytes_of("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + std::string(504, '\0'));
  std::vector<std::byte> truncated = make_workbook({});
  // Cutting the last 30 bytes removes the tail of the archive, where a zip keeps its
  // end-of-central-directory record.
  truncated.resize(truncated.size() - 30);
  const std::vector<ZipEntry> base = test_support::workbook_entries({});
  // Two hundred nested <a> inside <worksheet> make 201 levels, past the limit of 128 named in the
  // message.
  const std::string nested = std::string("<worksheet xmlns=\"") + MAIN_NS + "\">" + [] {
    std::string open, close;
    for (int i = 0; i < 200; ++i) {
      open += "<a>";
      close += "</a>";
    }
    return open + close;
  }() + "</worksheet>";
  // 20 << 20 is 20,971,520 spaces, which deflate shrinks far more than 200 times, so the ratio
  // check refuses the part while its size stays far below the 1024 MiB bound.
  auto bomb = with_entry(base, "xl/worksheets/sheet1.xml",
                         std::string("<worksheet xmlns=\"") + MAIN_NS + "\">" +
                             std::string(20 << 20, ' ') + "</worksheet>");
  const FailureCase cases[] = {
      {"not a zip", bytes_of("HSN Code,Description\n0401,milk\n"),
       "This file is not an Excel workbook (.xlsx): it is not a zip package."},
      {"empty file", {}, "This file is not an Excel workbook (.xlsx): it is not a zip package."},
      {"compound file read as .xls, with an invalid header", ole2,
       "The workbook is damaged: its Excel 97-2003 (.xls) compound file cannot be read (its "
       "sector size is invalid)."},
      {"truncated zip", truncated,
       "The workbook is damaged: its zip package is truncated or incomplete."},
      {"empty zip", make_zip({}), "The workbook is damaged: the part \"_rels/.rels\" is missing."},
      {"missing workbook relationships",
       make_zip(without_entry(base, "xl/_rels/workbook.xml.rels")),
       "The workbook is damaged: the part \"xl/_rels/workbook.xml.rels\" is missing."},
      {"missing worksheet part", make_zip(without_entry(base, "xl/worksheets/sheet1.xml")),
       "The workbook is damaged: the part \"xl/worksheets/sheet1.xml\" is missing."},
      {"missing shared strings part",
       make_zip(without_entry(test_support::workbook_entries({"", "<si><t>a</t></si>"}),
                              "xl/sharedStrings.xml")),
       "The workbook is damaged: the part \"xl/sharedStrings.xml\" is missing."},
      {"no workbook relationship",
       make_zip(with_entry(
           base, "_rels/.rels",
           relationships(relationship("rId1", "metadata/core-properties", "docProps/core.xml")))),
       "This file is not an Excel workbook: its package names no workbook part."},
      {"main part is not a workbook",
       make_zip(with_entry(base, "xl/workbook.xml", "<o:drawing xmlns:o=\"urn:o\"/>")),
       "This file is not an Excel workbook: its main part \"xl/workbook.xml\" is not a workbook."},
      {"no sheets", make_zip(with_entry(base, "xl/workbook.xml", workbook(""))),
       "The workbook holds no worksheet."},
      {"only a chartsheet",
       make_zip(
           with_entry(base, "xl/_rels/workbook.xml.rels",
                      relationships(relationship("rId1", "chartsheet", "chartsheets/sheet1.xml")))),
       "The workbook holds no worksheet."},
      {"sheet without its relationship",
       make_zip(with_entry(base, "xl/workbook.xml",
                           workbook("<sheet name=\"A\" sheetId=\"1\" r:id=\"rId9\"/>"))),
       "The workbook is damaged: it lists a sheet whose relationship \"rId9\" is missing."},
      {"malformed XML",
       with_sheet(std::string("<worksheet xmlns=\"") + MAIN_NS +
                  "\">\n<sheetData>\n<row>\n</sheetData></worksheet>"),
       "The workbook is damaged: the part \"xl/worksheets/sheet1.xml\" holds malformed XML at line "
       "4 (mismatched tag)."},
      {"truncated XML", with_sheet(std::string("<worksheet xmlns=\"") + MAIN_NS + "\"><sheetData>"),
       "The workbook is damaged: the part \"xl/worksheets/sheet1.xml\" holds malformed XML at line "
       "1 (no element found)."},
      {"document type declaration",
       with_sheet("<!DOCTYPE worksheet [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
                  "\"&a;&a;&a;&a;\">]><worksheet>&b;</worksheet>"),
       "The workbook is refused as unsafe: the part \"xl/worksheets/sheet1.xml\" declares a "
       "document type or entities, which workbooks never do."},
      {"deep nesting", with_sheet(nested),
       "The workbook is refused as unsafe: the part \"xl/worksheets/sheet1.xml\" nests XML "
       "elements more than 128 levels deep."},
      {"zip bomb", make_zip(bomb),
       "The workbook is refused as unsafe: the part \"xl/worksheets/sheet1.xml\" inflates to more "
       "than 200 times its compressed size."},
      {"a part declared larger than the inflate bound", declaring_a_2_gib_sheet(),
       "The workbook is refused: its parts inflate to more than 1024 MiB, more than this reader "
       "accepts."},
      {"bad checksum", with_bad_checksum(),
       "The workbook is damaged: the part \"xl/worksheets/sheet1.xml\" cannot be read (CRC "
       "error)."},
      {"shared string index out of range",
       with_cells("<row r=\"2\"><c r=\"B2\" t=\"s\"><v>2</v></c></row>",
                  "<si><t>a</t></si><si><t>b</t></si>"),
       "The workbook is damaged: cell B2 refers to shared string 2, but the workbook holds only 2 "
       "shared strings."},
      {"shared string index without shared strings",
       with_cells("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"),
       "The workbook is damaged: cell A1 refers to shared string 0, but the workbook holds only 0 "
       "shared strings."},
      {"shared string index that is not a number",
       with_cells("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>-1</v></c></row>", "<si><t>a</t></si>"),
       "The workbook is damaged: cell A1 holds \"-1\", which is not a valid shared string index."},
      {"number that is not one", with_cells("<row r=\"3\"><c r=\"C3\"><v>12abc</v></c></row>"),
       "The workbook is damaged: cell C3 holds \"12abc\", which is not a valid number."},
      {"number too large for a double",
       with_cells("<row r=\"1\"><c r=\"A1\"><v>1E999</v></c></row>"),
       "The workbook is damaged: cell A1 holds the number \"1E999\", which is larger than any "
       "number a spreadsheet can hold."},
      {"negative number too large for a double",
       with_cells("<row r=\"4\"><c r=\"D4\"><v> -12.5e400 </v></c></row>"),
       "The workbook is damaged: cell D4 holds the number \"-12.5e400\", which is larger than any "
       "number a spreadsheet can hold."},
      {"truth value that is not one",
       with_cells("<row r=\"1\"><c r=\"A1\" t=\"b\"><v>2</v></c></row>"),
       "The workbook is damaged: cell A1 holds \"2\", which is not a valid truth value."},
      {"column beyond XFD", with_cells("<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>"),
       "The workbook is damaged: the part \"xl/worksheets/sheet1.xml\" holds the invalid cell "
       "position \"XFE1\" (a worksheet has rows 1 to 1048576 and columns A to XFD)."},
      {"absurd column", with_cells("<row r=\"1\"><c r=\"ZZZZZZZZZZ1\"><v>1</v></c></row>"),
       "The workbook is damaged: the part \"xl/worksheets/sheet1.xml\" holds the invalid cell "
       "position \"ZZZZZZZZZZ1\" (a worksheet has rows 1 to 1048576 and columns A to XFD)."},
      {"row beyond the sheet", with_cells("<row r=\"1048577\"><c><v>1</v></c></row>"),
       "The workbook is damaged: the part \"xl/worksheets/sheet1.xml\" holds the invalid cell "
       "position \"1048577\" (a worksheet has rows 1 to 1048576 and columns A to XFD)."},
      {"row 0", with_cells("<row r=\"0\"><c><v>1</v></c></row>"),
       "The workbook is damaged: the part \"xl/worksheets/sheet1.xml\" holds the invalid cell "
       "position \"0\" (a worksheet has rows 1 to 1048576 and columns A to XFD)."},
      {"malformed reference", with_cells("<row r=\"1\"><c r=\"1A\"><v>1</v></c></row>"),
       "The workbook is damaged: the part \"xl/worksheets/sheet1.xml\" holds the invalid cell "
       "position \"1A\" (a worksheet has rows 1 to 1048576 and columns A to XFD)."},
      {"a cell without r after XFD",
       with_cells("<row r=\"1\"><c r=\"XFD1\"><v>1</v></c><c><v>2</v></c></row>"),
       "The workbook is damaged: the part \"xl/worksheets/sheet1.xml\" holds the invalid cell "
       "position \"XFE1\" (a worksheet has rows 1 to 1048576 and columns A to XFD)."},
      {"a row without r after the last row",
       with_cells("<row r=\"1048576\"><c><v>1</v></c></row><row><c><v>2</v></c></row>"),
       "The workbook is damaged: the part \"xl/worksheets/sheet1.xml\" holds the invalid cell "
       "position \"1048577\" (a worksheet has rows 1 to 1048576 and columns A to XFD)."},
  };
  // Each case ends in the same check, so the table alone defines what is refused and how.
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // ThrowsMessage<Error> passes only when an Error, not another exception type, is thrown and
    // its what() equals the message.
    EXPECT_THAT([&] { read_all(c.bytes); }, ThrowsMessage<Error>(StrEq(c.message)));
  }
}

// A worksheet whose XML declaration names `encoding` and whose cell A1 holds `cell_bytes`,
// written in that encoding (all else is ASCII), after `padding` spaces.
std::vector<std::byte> sheet_in_encoding(const std::string& encoding, const std::string& cell_bytes,
                                         std::size_t padding = 0) {
  // Everything except cell_bytes is ASCII, so a correct reading shows only in how the cell text
  // decodes.
  return with_sheet("<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>" +
                    std::string(padding, ' ') + sheet_saying(cell_bytes));
}

TEST(ReadFirstWorksheet, ReadsEveryEncodingItsDeclarationNames) {
  struct Case {
    const char* encoding;
    std::string cell_bytes;
    // UTF-8 text; cell_bytes becomes exactly this only when read in the declared encoding.
    std::string text;  // what a wrong encoding would not give
  };
  // Encoding names compare case-insensitively and aliases are accepted: utf8, UTF8 and
  // unicode-1-1-utf-8 all mean UTF-8, and cp1252 means windows-1252.
  const Case cases[] = {
      {"utf8", "caf\xC3\xA9", "café"},
      {"UTF8", "caf\xC3\xA9", "café"},
      {"unicode-1-1-utf-8", "caf\xC3\xA9", "café"},
      {"latin1", "caf\xE9", "café"},
      {"ascii", "0401", "0401"},
      {"windows-1252", "\x80 5", "€ 5"},
      {"cp1252", "\x93quoted\x94", "“quoted”"},
      {"ISO-8859-15", "\xA4 5", "€ 5"},
      {"Shift_JIS", "\x93\xFA\x96\x7B", "日本"},
      {"GBK", "\xD6\xD0\xCE\xC4", "中文"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    // The reader delivers UTF-8 whatever the part's encoding, so the expected string is built from
    // text.
    EXPECT_EQ(read_all(sheet_in_encoding(c.encoding, c.cell_bytes)), "0: 0=s'" + c.text + "'");
  }
}

TEST(ReadFirstWorksheet, LetsAUtf8ByteOrderMarkWinOverTheDeclaration) {
  // The BOM comes before the declaration, so the bytes read as UTF-8 even where the declaration
  // says windows-1252; read as windows-1252, the two bytes of é would become two characters.
  for (const char* encoding : {"utf8", "UTF-8", "windows-1252"}) {
    SCOPED_TRACE(encoding);
    EXPECT_EQ(read_all(with_sheet("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"" +
                                  std::string(encoding) + "\"?>" + sheet_saying("caf\xC3\xA9"))),
              "0: 0=s'café'");
  }
}

TEST(ReadFirstWorksheet, JoinsACharacterSplitBetweenTwoChunks) {
  // The part is read in chunks of 64 KiB; the cell's 60,000 bytes cross the first boundary, and
  // one of the two paddings puts a two-byte character across it.
  std::string cell_bytes, text;
  // 30,000 two-byte characters make 60,000 bytes in the part.
  for (int i = 0; i < 30'000; ++i) {
    cell_bytes += "\x93\xFA";
    text += "日";
  }
  // The paddings differ by one byte, so the 65,536-byte boundary falls on a character's first byte
  // in one run and on its second byte in the other.
  for (std::size_t padding : {10'000, 10'001}) {
    SCOPED_TRACE(padding);
    EXPECT_EQ(read_all(sheet_in_encoding("Shift_JIS", cell_bytes, padding)),
              "0: 0=s'" + text + "'");
  }
}

// `count` copies of `piece`.
std::string repeated(std::string_view piece, std::size_t count) {
  std::string out;
  // One allocation for the whole result, since some cases repeat a piece millions of times.
  out.reserve(piece.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

TEST(ReadFirstWorksheet, ReadsTheLongestTextACellHolds) {
  // 32767 characters is the most a cell may hold, as the refusals below state.
  const std::string longest = repeated("a", 32767);
  // Each _x0041_ decodes to one character, so 229,369 bytes of XML still count as 32767
  // characters.
  const std::string longest_escaped = repeated("_x0041_", 32767);
  // 16383 × 2 + 1 = 32767 units, stored in 65,533 bytes.
  const std::string wide = repeated("\xF0\x9F\xA5\x9B", 16383) + "a";  // 2 units each, and 1
  // expected stays empty and is not read: these cases check only the length of A1's text.
  const CellCase cases[] = {
      {"inline string", {"<row r=\"1\">" + inline_cell("A1", longest) + "</row>"}, ""},
      {"inline string of escapes",
       {"<row r=\"1\">" + inline_cell("A1", longest_escaped) + "</row>"},
       ""},
      {"characters beyond U+FFFF counted twice",
       {"<row r=\"1\">" + inline_cell("A1", wide) + "</row>"},
       ""},
      {"shared string",
       {"<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>",
        "<si><t>" + longest_escaped + "</t></si>"},
       ""},
      {"a long shared string that no cell shows is no fault",
       {"<row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c></row>",
        "<si><t>" + longest + "b</t></si><si><t>" + longest + "</t></si>"},
       ""},
  };
  for (const CellCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t length = 0;
    read_first_worksheet_from_memory(make_workbook(c.xml), [&](const SheetRow& row) {
      // The byte size of A1's text; UTF-8 and escapes make it at least the character count, so
      // anything over 32766 shows the text was not cut short.
      length = std::get<std::string>(row.cells[0].value.value()).size();
    });
    // In the last case A1 shows string 1, of exactly 32767 characters, while string 0 holds 32768
    // but is shown by no cell and is not refused.
    EXPECT_GT(length, 32766u);
  }
}

TEST(ReadFirstWorksheet, RefusesACellLongerThanACellHolds) {
  // One character past the limit.
  const std::string over = repeated("a", 32768);
  // Past the fast scanner's longest token, so that expat reads it; the cell is refused long
  // before its end.
  const std::string huge = repeated("abcdefgh", 512 * 1024);
  // 16384 × 2 = 32768 units, one past the limit though only 16384 characters.
  const std::string wide = repeated("\xF0\x9F\xA5\x9B", 16384);
  const std::string message_a1 =
      "The workbook is refused: cell A1 holds more than 32767 characters, more than a spreadsheet "
      "cell can hold.";
  const std::string message_c2 =
      "The workbook is refused: cell C2 holds more than 32767 characters, more than a spreadsheet "
      "cell can hold.";
  struct Case {
    const char* name;
    WorkbookXml xml;
    // A reference to one of the two messages above, which outlive the loop.
    const std::string& message;
  };
  // The refusal names the cell that shows the text; for a shared string that is the cell referring
  // to it, C2 for index 1. The rich-text case joins 40 runs of 30,000 characters, 1,200,000 in
  // all, though each run is under the limit. The longest number has 2 << 20 = 2,097,152 digits.
  const Case cases[] = {
      {"inline string", {"<row r=\"1\">" + inline_cell("A1", over) + "</row>"}, message_a1},
      {"inline string past the scanner's longest token",
       {"<row r=\"2\">" + inline_cell("C2", huge) + "</row>"},
       message_c2},
      {"inline rich text whose runs together are too long",
       {"<row r=\"2\"><c r=\"C2\" t=\"inlineStr\"><is>" +
        repeated("<r><t>" + repeated("b", 30000) + "</t></r>", 40) + "</is></c></row>"},
       message_c2},
      {"characters beyond U+FFFF counted twice",
       {"<row r=\"1\">" + inline_cell("A1", wide) + "</row>"},
       message_a1},
      {"formula string",
       {"<row r=\"1\"><c r=\"A1\" t=\"str\"><v>" + over + "</v></c></row>"},
       message_a1},
      {"number",
       {"<row r=\"1\"><c r=\"A1\"><v>" + repeated("1", 32768) + "</v></c></row>"},
       message_a1},
      {"number past the scanner's longest token",
       {"<row r=\"2\"><c r=\"C2\"><v>" + repeated("1", 2 << 20) + "</v></c></row>"},
       message_c2},
      {"shared string",
       {"<row r=\"2\"><c r=\"C2\" t=\"s\"><v>1</v></c></row>",
        "<si><t>a</t></si><si><t>" + over + "</t></si>"},
       message_c2},
      {"shared string past the scanner's longest token",
       {"<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>", "<si><t>" + huge + "</t></si>"},
       message_a1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built outside the lambda, so only the read itself is checked for the throw.
    const std::vector<std::byte> bytes = make_workbook(c.xml);
    EXPECT_THAT([&] { read_all(bytes); }, ThrowsMessage<Error>(StrEq(c.message)));
  }
}

TEST(ReadFirstWorksheet, RefusesARepeatedAttributeAmongManyAsExpatDoes) {
  // Many attributes take the scanner's sorted check rather than its pairwise one.
  std::string attributes;
  // Attributes a0 to a499, each distinct and empty, which the first read accepts.
  for (int i = 0; i < 500; ++i) attributes += " a" + std::to_string(i) + "=\"\"";
  EXPECT_EQ(read_all(with_cells("<row r=\"1\"" + attributes + "><c><v>1</v></c></row>")),
            "0: 0=i1");
  EXPECT_THAT(
      [&] {
        // a250 appears a second time at the end, far from its first use.
        read_all(with_cells("<row r=\"1\"" + attributes + " a250=\"x\"><c><v>1</v></c></row>"));
      },
      ThrowsMessage<Error>(StrEq("The workbook is damaged: the part \"xl/worksheets/sheet1.xml\" "
                                 "holds malformed XML at line 1 (duplicate attribute).")));
}

TEST(ReadFirstWorksheet, FindsTheFirstVisibleSheetAmongManyWithLongLookalikeIds) {
  // Ids that share a long prefix, relationships listed in the reverse order of the sheets, and
  // every sheet hidden but one near the end.
  const std::string prefix(200, 'r');
  // Only index 298 (sheets - 2) lacks state="hidden", so 'sheet 298' proves the whole list was
  // searched in workbook order.
  const int sheets = 300;
  std::string listed, related;
  for (int i = 0; i < sheets; ++i) {
    const std::string id = prefix + std::to_string(i);
    // r:id is the 200-character prefix plus i, so ids such as prefix+"29" and prefix+"298" differ
    // only at their end and must be compared whole.
    listed += "<sheet name=\"S" + std::to_string(i) + "\" sheetId=\"" + std::to_string(i + 1) +
              "\" r:id=\"" + id + "\"" + (i == sheets - 2 ? "" : " state=\"hidden\"") + "/>";
  }
  // Relationships go in reverse order, so a search that relied on their order matching the sheets
  // would pick the wrong part.
  for (int i = sheets - 1; i >= 0; --i) {
    related += relationship(prefix + std::to_string(i), "worksheet",
                            "worksheets/sheet" + std::to_string(i) + ".xml");
  }
  auto entries =
      with_entry(test_support::workbook_entries({}), "xl/workbook.xml", workbook(listed));
  entries = with_entry(entries, "xl/_rels/workbook.xml.rels", relationships(related));
  for (int i = 0; i < sheets; ++i) {
    entries = with_entry(entries, "xl/worksheets/sheet" + std::to_string(i) + ".xml",
                         sheet_saying("sheet " + std::to_string(i)));
  }
  EXPECT_EQ(read_all(make_zip(entries)), "0: 0=s'sheet 298'");
}

TEST(ReadFirstWorksheet, RefusesEncodingsItCannotReadWithTheirOwnMessage) {
  // Unknown names and names with a space are refused as unknown encodings. Bytes that do not
  // decode, such as a lone surrogate in UTF-7 or CESU-8, are refused as damage, with the declared
  // name quoted.
  const FailureCase cases[] = {
      {"an encoding no one knows", sheet_in_encoding("x-no-such-encoding", "0401"),
       "The workbook cannot be read: the part \"xl/worksheets/sheet1.xml\" is written in the "
       "text encoding \"x-no-such-encoding\", which this reader does not know."},
      {"a name that is no encoding name", sheet_in_encoding("utf 8", "0401"),
       "The workbook cannot be read: the part \"xl/worksheets/sheet1.xml\" is written in the "
       "text encoding \"utf 8\", which this reader does not know."},
      {"a byte that is no character", sheet_in_encoding("Shift_JIS", "\x93\xFA\xFF"),
       "The workbook is damaged: the part \"xl/worksheets/sheet1.xml\" holds bytes that are not "
       "text in its encoding \"Shift_JIS\"."},
      {"UTF-7 of a lone surrogate", sheet_in_encoding("UTF-7", "a+2AA-b"),
       "The workbook is damaged: the part \"xl/worksheets/sheet1.xml\" holds bytes that are not "
       "text in its encoding \"UTF-7\"."},
      {"CESU-8 of a lone surrogate",
       sheet_in_encoding("CESU-8",
                         "a\xED\xA0\x80"
                         "b"),
       "The workbook is damaged: the part \"xl/worksheets/sheet1.xml\" holds bytes that are not "
       "text in its encoding \"CESU-8\"."},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The same exact-message check as for damaged packages, applied to encoding failures.
    EXPECT_THAT([&] { read_all(c.bytes); }, ThrowsMessage<Error>(StrEq(c.message)));
  }
}

// The entries of an OpenDocument package whose stored "mimetype" entry says `type`.
std::vector<ZipEntry> opendocument(const std::string& type) {
  // The mimetype entry comes first and is stored, the third field true, as OpenDocument packages
  // keep it; the other two entries only make the package look complete.
  return {{"mimetype", type, true},
          {"META-INF/manifest.xml",
           "<manifest:manifest "
           "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\"/>"},
          {"content.xml", "<office:document-content xmlns:office=\"urn:o\"/>"}};
}

// The entries of an Office package whose main part `part` is `xml`.
std::vector<ZipEntry> office_package(const std::string& part, const std::string& xml) {
  // Root relationships naming `part` as the main officeDocument, and that part; there are no
  // workbook relationships or sheets.
  return {{"_rels/.rels", relationships(relationship("rId1", "officeDocument", part))},
          {part, xml}};
}

TEST(ReadFirstWorksheet, TellsOtherOfficeFilesFromWorkbooks) {
  constexpr const char* ODS =
      "This is an OpenDocument spreadsheet (.ods), not an Excel workbook: save it as .xlsx and "
      "upload that.";
  constexpr const char* NO_ROOT_RELATIONSHIPS =
      "The workbook is damaged: the part \"_rels/.rels\" is missing.";
  // Only the spreadsheet mimetype, a trailing newline allowed, gets the .ods message. Other
  // OpenDocument types, templates included, fall through and fail on the missing _rels/.rels like
  // any zip. Office packages are told by their main part: Word and PowerPoint get their own
  // messages, any other gets the "not a workbook" one.
  const FailureCase cases[] = {
      {"an OpenDocument spreadsheet",
       make_zip(opendocument("application/vnd.oasis.opendocument.spreadsheet")), ODS},
      {"an OpenDocument spreadsheet whose mimetype ends a line",
       make_zip(opendocument("application/vnd.oasis.opendocument.spreadsheet\n")), ODS},
      {"an OpenDocument text is any other zip",
       make_zip(opendocument("application/vnd.oasis.opendocument.text")), NO_ROOT_RELATIONSHIPS},
      {"an OpenDocument spreadsheet template is any other zip",
       make_zip(opendocument("application/vnd.oasis.opendocument.spreadsheet-template")),
       NO_ROOT_RELATIONSHIPS},
      {"a Word document",
       make_zip(office_package(
           "word/document.xml",
           "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
           "<w:body/></w:document>")),
       "This is a Word document (.docx), not an Excel workbook: upload the Excel workbook (.xlsx) "
       "that holds the code list."},
      {"a PowerPoint presentation",
       make_zip(office_package(
           "ppt/presentation.xml",
           "<p:presentation "
           "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"/>")),
       "This is a PowerPoint presentation (.pptx), not an Excel workbook: upload the Excel "
       "workbook (.xlsx) that holds the code list."},
      {"another Office package",
       make_zip(office_package("visio/document.vsdx.xml", "<VisioDocument xmlns=\"urn:v\"/>")),
       "This file is not an Excel workbook: its main part \"visio/document.vsdx.xml\" is not a "
       "workbook."},
      {"any other zip", make_zip({{"notes.txt", "HSN Code,Description"}}), NO_ROOT_RELATIONSHIPS},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT([&] { read_all(c.bytes); }, ThrowsMessage<Error>(StrEq(c.message)));
  }
}

TEST(ReadFirstWorksheet, ReadsAWorkbookWhateverItsStrayMimetypeEntrySays) {
  std::vector<ZipEntry> entries = test_support::workbook_entries(
      {"<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>0401</t></is></c></row>"});
  // The stray mimetype comes first, as in an OpenDocument package, yet the Office relationships
  // win.
  entries.insert(entries.begin(),
                 {"mimetype", "application/vnd.oasis.opendocument.spreadsheet", true});
  EXPECT_EQ(read_all(make_zip(entries)), "0: 0=s'0401'");
}

TEST(ReadFirstWorksheet, RefusesARowOfMoreCellsThanAWorksheetHas) {
  std::string cells;
  // 16385 cell elements that all say A1 are refused, though they fill one column, so the limit
  // counts cell elements in a row. The message names A1, the reference of the cell that went over.
  for (int i = 0; i < 16385; ++i) cells += "<c r=\"A1\"><v>1</v></c>";
  EXPECT_THAT([&] { read_all(with_cells("<row r=\"1\">" + cells + "</row>")); },
              ThrowsMessage<Error>(StrEq(
                  "The workbook is damaged: the part \"xl/worksheets/sheet1.xml\" holds the "
                  "invalid cell position \"A1\" (a worksheet has rows 1 to 1048576 and columns A "
                  "to XFD).")));
}

TEST(ReadFirstWorksheet, LetsTheHandlersExceptionThrough) {
  std::vector<std::byte> bytes = with_cells("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
  EXPECT_THAT(
      [&] {
        // The handler's exception comes out as the same std::runtime_error with its message
        // intact; it is not turned into an Error.
        read_first_worksheet_from_memory(
            bytes, [](const SheetRow&) { throw std::runtime_error("stopped by the caller"); });
      },
      ThrowsMessage<std::runtime_error>(StrEq("stopped by the caller")));
}

// Writes bytes to a file in the temporary folder and removes it when destroyed, so a case can read
// a workbook by path.
class TemporaryFile {
 public:
  // The name joins gtest's random seed and the current test's name, so different tests do not
  // share a file; it must be built inside a running test, where current_test_info() exists.
  explicit TemporaryFile(const std::vector<std::byte>& bytes)
      : path_(std::filesystem::temp_directory_path() /
              ("tarivo_reader_test_" +
               std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".xlsx")) {
    // out closes when the constructor returns, so every byte is written before the path is read.
    std::ofstream out(path_, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  // std::filesystem::remove returns false rather than throwing when the file is already gone.
  ~TemporaryFile() { std::filesystem::remove(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

TEST(ReadFirstWorksheet, ReadsAFileByPath) {
  TemporaryFile file(with_cells("<row r=\"1\"><c r=\"A1\"><v>8471</v></c></row>"));
  std::vector<std::uint32_t> columns;
  // The path overload opens the file itself; the handler collects only column indices.
  read_first_worksheet(file.path(), [&](const SheetRow& row) {
    for (const SheetCell& cell : row.cells) columns.push_back(cell.column);
  });
  // A lone value in A1 gives one cell in column 0.
  EXPECT_EQ(columns, std::vector<std::uint32_t>{0});
}

TEST(ReadFirstWorksheet, RefusesFilesItCannotOpenWithTheSystemsReason) {
  const std::filesystem::path missing =
      std::filesystem::temp_directory_path() / "tarivo no such file.xlsx";
  // The message quotes the path as given and ends with the system's reason for the failed open.
  EXPECT_THAT([&] { read_first_worksheet(missing, [](const SheetRow&) {}); },
              ThrowsMessage<Error>(StrEq("Cannot open the file \"" + missing.string() +
                                         "\": No such file or directory.")));
  const std::filesystem::path folder = std::filesystem::temp_directory_path();
  // A folder opens no file, and its reason is reported the same way.
  EXPECT_THAT([&] { read_first_worksheet(folder, [](const SheetRow&) {}); },
              ThrowsMessage<Error>(
                  StrEq("Cannot open the file \"" + folder.string() + "\": Is a directory.")));
  // A compound file goes to the .xls reader, whatever the file's name.
  TemporaryFile compound(bytes_of("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"));
  // Eight bytes that start a compound file go to the .xls reader despite the .xlsx name, which
  // refuses them as shorter than the 512-byte header.
  EXPECT_THAT([&] { read_first_worksheet(compound.path(), [](const SheetRow&) {}); },
              ThrowsMessage<Error>(StrEq("The workbook is damaged: its Excel 97-2003 (.xls) "
                                         "compound file cannot be read (it is shorter than its "
                                         "512-byte header).")));
}

TEST(ReadFirstWorksheet, ReadsFromAFolderAndFileNamedInHindiAndNamesThemInItsMessages) {
  // On Windows only the wide calls reach these names.
  test_support::TempDir temp("reader");
  // u8 literals give a UTF-8 name, which std::filesystem converts to the platform's native path
  // form.
  const std::filesystem::path folder = temp.path() / u8"बिल";
  std::filesystem::create_directory(folder);
  // A package goes to the .xlsx reader, a compound file to the .xls one.
  test_support::write_file(folder / u8"सूची.xlsx",
                           with_cells("<row r=\"1\"><c r=\"A1\"><v>8471</v></c></row>"));
  // A real .xls from the test data, so both readers see the non-ASCII name.
  std::filesystem::copy_file(test_support::test_data_dir() / "xls" / "plain_list.xls",
                             folder / u8"सूची.xls");
  for (const char8_t* name : {u8"सूची.xlsx", u8"सूची.xls"}) {
    SCOPED_TRACE(platform::utf8_path(name));
    std::size_t rows = 0;
    // At least one row proves the file opened and was read; its content is not checked here.
    read_first_worksheet(folder / name, [&](const SheetRow&) { ++rows; });
    EXPECT_GT(rows, 0u);
  }
  // The message joins parts with the native separator, so the expected text is built with it.
  const std::string separator(1, static_cast<char>(std::filesystem::path::preferred_separator));
  // An empty handler is enough, since the open fails before any row could be delivered.
  EXPECT_THAT([&] { read_first_worksheet(folder / u8"नया.xlsx", {}); },
              ThrowsMessage<Error>(StrEq("Cannot open the file \"" +
                                         platform::utf8_path(temp.path()) + separator + "बिल" +
                                         separator + "नया.xlsx\": No such file or directory.")));
}

// Every delivered row of the workbook read through `read`, as read_all writes them.
template <typename Read>
std::string rows_read_by(Read read) {
  // The same rendering as read_all, but over any reading function, so a file read and a memory
  // read can be compared.
  std::string out;
  read([&](const SheetRow& row) {
    if (!out.empty()) out += " | ";
    out += std::to_string(row.index) + ":";
    for (const SheetCell& cell : row.cells) out += " " + render_cell(cell);
  });
  return out;
}

// Unused on Windows, which skips the one case that reads a file whole.
[[maybe_unused]] std::vector<std::byte> bytes_of_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file as characters, then bytes_of copies them into bytes.
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return bytes_of(text);
}

TEST(ReadFirstWorksheet, ReadsTheFileItOpenedOnceThoughItsNameIsThenRemovedOrReused) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows refuses to remove or replace a file that is open for reading.";
#else
  const std::vector<std::byte> xlsx = with_cells("<row r=\"1\"><c r=\"A1\"><v>8471</v></c></row>");
  const std::vector<std::byte> xls =
      bytes_of_file(test_support::test_data_dir() / "xls" / "plain_list.xls");
  const std::vector<std::byte> other = with_cells("<row r=\"1\"><c r=\"A1\"><v>1006</v></c></row>");
  struct Case {
    const char* name;
    const std::vector<std::byte>& opened;
    // What the name holds by the time the file is read; nothing when it is removed.
    const std::vector<std::byte>* then = nullptr;
  };
  const Case cases[] = {
      {"an .xlsx read after its name is removed", xlsx},
      {"an .xls read after its name is removed", xls},
      {"an .xlsx read after its name is given to another workbook", xlsx, &other},
      {"an .xls read after its name is given to an .xlsx", xls, &other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir temp("one-open");
    const std::filesystem::path path = temp / "codes.xlsx";
    test_support::write_file(path, c.opened);
    // The file is opened once here; after that the name is removed and may be reused.
    WorkbookFile file = WorkbookFile::open(path);
    std::filesystem::remove(path);
    // The name now holds another workbook, whose rows would differ (1006 in place of 8471).
    if (c.then != nullptr) test_support::write_file(path, *c.then);
    // A reader that opened the name again would fail to find it or read the other workbook.
    EXPECT_EQ(rows_read_by(
                  [&](const RowHandler& on_row) { read_first_worksheet(std::move(file), on_row); }),
              rows_read_by([&](const RowHandler& on_row) {
                // The expected rows come from the originally opened bytes read from memory.
                read_first_worksheet_from_memory(c.opened, on_row);
              }));
  }
#endif
}

TEST(WorkbookFile, TellsTheSizeAndFirstBytesOfTheFileItOpened) {
  struct Case {
    const char* name;
    std::vector<std::byte> bytes;
    // At most the first eight bytes, as the cases below show; a shorter file is its own head.
    std::vector<std::byte> head;
  };
  const std::vector<std::byte> xlsx = with_cells("<row r=\"1\"><c r=\"A1\"><v>8471</v></c></row>");
  const Case cases[] = {
      {"an empty file has no head", {}, {}},
      {"a file shorter than the head is its own head", bytes_of("\xD0\xCF\x11"),
       bytes_of("\xD0\xCF\x11")},
      {"a workbook's head is its first eight bytes", xlsx,
       std::vector<std::byte>(xlsx.begin(), xlsx.begin() + 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir temp("workbook-file");
    test_support::write_file(temp / "codes.xlsx", c.bytes);
    const WorkbookFile file = WorkbookFile::open(temp / "codes.xlsx");
    // size() is the whole file's length, however little is in the head.
    EXPECT_EQ(file.size(), c.bytes.size());
    EXPECT_EQ(std::vector<std::byte>(file.head().begin(), file.head().end()), c.head);
    EXPECT_EQ(file.path(), temp / "codes.xlsx");
    // A non-null stream shows the file stays open after open() returns, even when it is empty.
    EXPECT_NE(file.stream(), nullptr);
  }
}

TEST(WorkbookFile, RefusesFilesItCannotOpenWithTheSystemsReason) {
  const std::filesystem::path missing =
      std::filesystem::temp_directory_path() / "tarivo no such file.xlsx";
  const std::filesystem::path folder = std::filesystem::temp_directory_path();
  struct Case {
    const char* name;
    std::filesystem::path path;
    std::string message;
  };
  const Case cases[] = {
      {"a missing file", missing,
       "Cannot open the file \"" + missing.string() + "\": No such file or directory."},
      {"a folder", folder, "Cannot open the file \"" + folder.string() + "\": Is a directory."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // open() alone raises the Error; no reading is needed.
    EXPECT_THAT([&] { WorkbookFile::open(c.path); }, ThrowsMessage<Error>(StrEq(c.message)));
  }
}

TEST(ReadFirstWorksheet, ReadsTheVisibleHsnSheetOfTheOfficialWorkbook) {
  struct Case {
    const char* file;
    std::size_t rows;
  };
  // Data rows per the HSN data's README, plus the header row.
  const Case cases[] = {{"hsn/HSN_SAC.2021-05.xlsx", 17341 + 1},
                        {"hsn/HSN_SAC.2023-06.xlsx", 21256 + 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::filesystem::path path = test_support::shared_data(c.file);
    // Skips the case when the shared data file is not present.
    TARIVO_SKIP_IF_ABSENT(path);
    std::size_t rows = 0;
    std::vector<std::string> header;
    read_first_worksheet(path, [&](const SheetRow& row) {
      // The first delivered row is the header; every row is counted.
      if (rows++ == 0) {
        // text() is dereferenced, so each header cell must be text.
        for (const SheetCell& cell : row.cells) header.push_back(*cell.value.text());
      }
    });
    // The data rows plus one header row.
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(header, (std::vector<std::string>{"HSN Code", "HSN Description"}));
  }
}

// ----- Parts read on threads of their own ------------------------------------------------------

// Text that compresses about as real descriptions do: words of letters drawn from a fixed seed.
std::string words(std::uint32_t seed, std::size_t letters) {
  std::string out;
  for (std::size_t i = 0; i < letters; ++i) {
    // A linear congruential step in uint32_t arithmetic, which wraps mod 2^32, so one seed gives
    // the same letters on every platform.
    seed = seed * 1664525 + 1013904223;
    // Position 8 of every nine is a space, so words are eight letters; each letter comes from the
    // top byte mod 26.
    out += (i % 9 == 8) ? ' ' : static_cast<char>('a' + (seed >> 24) % 26);
  }
  return out;
}

// Shared strings and a sheet, each some MiB of XML (many of the inflating thread's buffers): row
// r shows shared string `strings - r` (the last first when `last_first`) or string r - 1.
WorkbookXml large_workbook(std::size_t strings, bool last_first = false) {
  WorkbookXml xml;
  // String i is its number, a space and 60 characters, so each string differs and can be checked
  // from its index.
  for (std::size_t i = 0; i < strings; ++i) {
    xml.shared_strings += "<si><t>" + std::to_string(i) + " " +
                          words(static_cast<std::uint32_t>(i), 60) + "</t></si>";
  }
  for (std::size_t r = 1; r <= strings; ++r) {
    const std::string n = std::to_string(r);
    // With last_first, row 1 shows string strings - 1, the last one, so its first cell needs the
    // whole shared strings part. Otherwise row r shows string r - 1, so the zero-based row index
    // equals the string index.
    xml.sheet_data += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"s\"><v>" +
                      std::to_string(last_first ? strings - r : r - 1) + "</v></c><c r=\"B" + n +
                      "\"><v>" + n + "</v></c></row>";
  }
  return xml;
}

// The byte offset of `name`'s local header and of its central directory entry in `bytes`.
struct EntryOffsets {
  // Zero means not found, as well as offset zero.
  std::size_t local = 0;
  std::size_t central = 0;
};

EntryOffsets entry_offsets(const std::vector<std::byte>& bytes, const std::string& name) {
  EntryOffsets found;
  // Scans every offset; a later match overwrites an earlier one.
  for (std::size_t i = 0; i + 46 + name.size() <= bytes.size(); ++i) {
    // A local header is 30 bytes followed by the file name.
    if (std::memcmp(bytes.data() + i, "PK\x03\x04", 4) == 0 &&
        std::memcmp(bytes.data() + i + 30, name.data(), name.size()) == 0) {
      found.local = i;
    }
    if (std::memcmp(bytes.data() + i, "PK\x01\x02", 4) == 0 &&
        std::memcmp(bytes.data() + i + 46, name.data(), name.size()) == 0) {
      found.central = i;
    }
  }
  return found;
}

// The workbook with the CRC-32 that both headers of deflated part `name` declare changed.
std::vector<std::byte> with_wrong_crc(std::vector<std::byte> bytes, const std::string& name) {
  const EntryOffsets at = entry_offsets(bytes, name);
  // The CRC-32 lies at offset 14 of the local header and at 16 of the central entry. The same byte
  // changes in both, so the headers still agree with each other and only the inflated data no
  // longer matches.
  bytes[at.local + 14] ^= std::byte{0x5A};
  bytes[at.central + 16] ^= std::byte{0x5A};
  return bytes;
}

// The workbook with the first block of deflated part `name` made the reserved block type, which
// no inflate accepts.
std::vector<std::byte> with_damaged_deflate(std::vector<std::byte> bytes, const std::string& name) {
  const EntryOffsets at = entry_offsets(bytes, name);
  auto u16 = [&](std::size_t offset) {
    return std::to_integer<std::size_t>(bytes[offset]) |
           std::to_integer<std::size_t>(bytes[offset + 1]) << 8;
  };
  // The data starts after the 30-byte local header, the file name and the extra field; their
  // lengths are little-endian 16-bit fields at offsets 26 and 28.
  const std::size_t data = at.local + 30 + u16(at.local + 26) + u16(at.local + 28);
  bytes[data] = std::byte{0x07};  // final block, type 3
  return bytes;
}

TEST(ReadFirstWorksheet, ReadsLargePartsInflatedOnTheirOwnThreads) {
  // 20,000 rows and strings make several MiB of XML in each part.
  const std::vector<std::byte> bytes = make_workbook(large_workbook(20000));
  std::size_t rows = 0;
  bool in_order = true;
  read_first_worksheet_from_memory(bytes, [&](const SheetRow& row) {
    const std::string expected =
        std::to_string(row.index) + " " + words(static_cast<std::uint32_t>(row.index), 60);
    // Rows must come in sheet order starting at 0, each with its two cells and the right string.
    in_order = in_order && row.index == rows && row.cells.size() == 2 &&
               *row.cells[0].value.text() == expected;
    ++rows;
  });
  EXPECT_EQ(rows, 20000u);
  EXPECT_TRUE(in_order);
}

TEST(ReadFirstWorksheet, DeliversWideRowsOfLongStringsWhole) {
  // Each row holds far more than the rows handed between threads at once may, so every row is
  // handed over alone, and must still arrive whole and in order.
  constexpr int ROWS = 40, COLUMNS = 600;
  // Four strings of about 2,000 characters, so a row of 600 cells carries about 1.2 million
  // characters.
  WorkbookXml xml;
  for (int i = 0; i < 4; ++i) {
    xml.shared_strings +=
        "<si><t>" + std::to_string(i) + words(static_cast<std::uint32_t>(i), 2000) + "</t></si>";
  }
  for (int r = 1; r <= ROWS; ++r) {
    xml.sheet_data += "<row r=\"" + std::to_string(r) + "\">";
    for (int c = 0; c < COLUMNS; ++c) {
      // Cells carry no r, so their columns run 0 to 599 in order.
      xml.sheet_data += "<c t=\"s\"><v>" + std::to_string((r + c) % 4) + "</v></c>";
    }
    xml.sheet_data += "</row>";
  }
  int rows = 0;
  bool whole = true;
  read_first_worksheet_from_memory(make_workbook(xml), [&](const SheetRow& row) {
    whole = whole && row.index == static_cast<std::uint32_t>(rows) && row.cells.size() == COLUMNS;
    for (int c = 0; whole && c < COLUMNS; ++c) {
      // Row r shows string (r + c) % 4, and r is rows + 1.
      const int shown = (rows + 1 + c) % 4;
      whole = row.cells[c].column == static_cast<std::uint32_t>(c) &&
              *row.cells[c].value.text() ==
                  std::to_string(shown) + words(static_cast<std::uint32_t>(shown), 2000);
    }
    ++rows;
  });
  EXPECT_EQ(rows, ROWS);
  EXPECT_TRUE(whole);
}

TEST(ReadFirstWorksheet, RefusesDamagedLargePartsWithLibzipsReasons) {
  // Large enough that both parts are inflated on their own threads.
  const std::vector<std::byte> good = make_workbook(large_workbook(20000));
  const std::string sheet = "xl/worksheets/sheet1.xml";
  const std::string strings = "xl/sharedStrings.xml";
  // The reasons come from the zip library and zlib: "CRC error" for a checksum, "Zlib error: data
  // error" for a bad deflate stream.
  const FailureCase cases[] = {
      {"the sheet's checksum", with_wrong_crc(good, sheet),
       "The workbook is damaged: the part \"xl/worksheets/sheet1.xml\" cannot be read (CRC "
       "error)."},
      {"the shared strings' checksum", with_wrong_crc(good, strings),
       "The workbook is damaged: the part \"xl/sharedStrings.xml\" cannot be read (CRC error)."},
      {"the sheet's deflate stream", with_damaged_deflate(good, sheet),
       "The workbook is damaged: the part \"xl/worksheets/sheet1.xml\" cannot be read (Zlib "
       "error: data error)."},
      {"the shared strings' deflate stream", with_damaged_deflate(good, strings),
       "The workbook is damaged: the part \"xl/sharedStrings.xml\" cannot be read (Zlib error: "
       "data error)."},
      // Read alone the shared strings come first, so theirs is the failure reported.
      {"both parts", with_wrong_crc(with_damaged_deflate(good, sheet), strings),
       "The workbook is damaged: the part \"xl/sharedStrings.xml\" cannot be read (CRC error)."},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT([&] { read_all(c.bytes); }, ThrowsMessage<Error>(StrEq(c.message)));
  }
}

TEST(ReadFirstWorksheet, ReportsProgressOnTheCallersThreadOnly) {
  const std::vector<std::byte> bytes = make_workbook(large_workbook(20000));
  const std::thread::id caller = std::this_thread::get_id();
  // last holds the previous done, total the latest of.
  std::uint64_t last = 0, calls = 0, total = 0;
  bool on_caller = true, growing = true;
  read_first_worksheet_from_memory(
      bytes, [](const SheetRow&) {},
      [&](std::uint64_t done, std::uint64_t of) {
        // Every call must run on the thread that called the reader, never on an inflating thread.
        on_caller = on_caller && std::this_thread::get_id() == caller;
        // done must rise on every call and never pass of.
        growing = growing && done > last && done <= of;
        last = done;
        total = of;
        ++calls;
      });
  EXPECT_TRUE(on_caller);
  EXPECT_TRUE(growing);
  // More than four reports shows progress is reported during the read, not only at its end.
  EXPECT_GT(calls, 4u);
  // The last report says the whole of the work is done.
  EXPECT_EQ(last, total);
}

// A sheet of `rows` rows, several MiB of XML, that shows a hundred short shared strings: far more
// than the reader holds between its threads, so its progress is reported many times over while
// the rows are still being delivered, however the threads run.
WorkbookXml long_sheet(std::size_t rows) {
  WorkbookXml xml;
  // A hundred eight-letter strings, so the shared strings part is small and the sheet dominates.
  for (std::uint32_t i = 0; i < 100; ++i)
    xml.shared_strings += "<si><t>" + words(i, 8) + "</t></si>";
  for (std::size_t r = 1; r <= rows; ++r) {
    const std::string n = std::to_string(r);
    // Row r shows string r % 100 and the number r in B.
    xml.sheet_data += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"s\"><v>" +
                      std::to_string(r % 100) + "</v></c><c r=\"B" + n + "\"><v>" + n +
                      "</v></c></row>";
  }
  return xml;
}

TEST(ReadFirstWorksheet, StopsEveryThreadWhenTheProgressCallbackCancels) {
  struct Case {
    const char* name;
    WorkbookXml xml;
    std::size_t rows;
    // One-based: 1 means the very first progress call throws.
    int cancel_at;  // the progress call that throws
  };
  // Cancelling at the first report, half-way through a long sheet, or while row 1 waits for the
  // last shared string.
  const Case cases[] = {
      {"at the first report", large_workbook(20000), 20000, 1},
      {"half-way", long_sheet(100000), 100000, 8},
      // The first cell waits for the last shared string, reporting progress while it waits.
      {"while a cell waits for its string", large_workbook(20000, true), 20000, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::byte> bytes = make_workbook(c.xml);
    int calls = 0;
    std::size_t rows = 0;
    std::size_t rows_at_cancel = 0;
    // Cancelled comes out of the reader as it was thrown; it is not wrapped.
    EXPECT_THROW(read_first_worksheet_from_memory(
                     bytes, [&](const SheetRow&) { ++rows; },
                     [&](std::uint64_t, std::uint64_t) {
                       if (++calls == c.cancel_at) {
                         // Rows delivered before the cancel are allowed; rows_at_cancel records
                         // how many.
                         rows_at_cancel = rows;
                         throw Cancelled();
                       }
                     }),
                 Cancelled);
    // Nothing is reported or delivered once the read is cancelled.
    EXPECT_EQ(calls, c.cancel_at);
    // No row is delivered after the cancel.
    EXPECT_EQ(rows, rows_at_cancel);
    // The read stopped before the sheet's end.
    EXPECT_LT(rows, c.rows);
  }
}

}  // namespace
}  // namespace tarivo
