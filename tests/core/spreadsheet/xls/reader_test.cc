// The .xls reader: LibreOffice's .xls files read the same as their .xlsx twins, cell for cell
// (catalogue for catalogue in tests/core/import_xls_test.cc); records built here cover what
// LibreOffice does not write (BIFF5 code pages, texts split over CONTINUE records, cells out of
// order); damaged and refused files fail with their messages.
#include "core/spreadsheet/xls/reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nettle/arcfour.h>
#include <nettle/md5.h>
#include <nettle/sha1.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "core/error.h"
#include "core/spreadsheet/cell_ref.h"
#include "core/spreadsheet/messages.h"
#include "core/spreadsheet/reader.h"
#include "tests/support/test_data.h"
#include "tests/support/xls_fixture.h"

namespace tarivo {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

// Fixtures live in the xls folder of the test data directory, and each .xls twin sits there beside
// its .xlsx.
std::filesystem::path fixture(const std::string& name) {
  return test_support::test_data_dir() / "xls" / name;
}

// One line per row: its cells as "B7=kind:text", the kind t (text), i (whole number), f
// (floating), d (date-time) or b (truth value), so that tests see both kind and text form.
std::string describe(const SheetRow& row) {
  // Built up cell by cell, so a row with no cells gives an empty line rather than no line.
  std::string line;
  for (const SheetCell& cell : row.cells) {
    // Indexed by the position of the alternative the value's variant holds, so index 2 prints "i"
    // and index 5 "b"; the leading "-" fills the unnamed alternative 0.
    static constexpr char KINDS[] = "-tifdb";
    if (!line.empty()) line += ' ';
    line += cell_name(cell.column, row.index) + "=" + KINDS[cell.value.value().index()] + ":" +
            text_form(cell.value);
  }
  return line;
}

std::vector<std::string> rows_of_file(const std::filesystem::path& path) {
  std::vector<std::string> rows;
  // Goes through the generic read_first_worksheet, which takes a path, so the same helper reads
  // both the .xls file and its .xlsx twin for comparison.
  read_first_worksheet(path, [&](const SheetRow& row) { rows.push_back(describe(row)); });
  return rows;
}

std::vector<std::string> rows_of_bytes(const std::string& bytes) {
  std::vector<std::string> rows;
  // Calls the xls reader directly on in-memory bytes with default options, so records built by
  // hand need no file on disk.
  xls::read_first_worksheet(std::as_bytes(std::span(bytes.data(), bytes.size())),
                            [&](const SheetRow& row) { rows.push_back(describe(row)); }, {});
  return rows;
}

// LibreOffice saved each of these as .xlsx and as .xls (tests/data/xls/make_fixtures.py).
const char* const TWINS[] = {
    "plain_list",           "hidden_first_sheet", "hindi_text", "empty_rate_column",
    "formula_cached_value", "cell_kinds",         "dates_1904",
};

TEST(XlsReader, ReadsEveryFixtureCellForCellAsItsXlsxTwin) {
  // For each name, the .xls rows must be non-empty and equal, line for line, to the .xlsx rows;
  // the non-empty check stops two failed or blank reads from matching.
  for (const char* name : TWINS) {
    SCOPED_TRACE(name);
    std::vector<std::string> xls = rows_of_file(fixture(std::string(name) + ".xls"));
    EXPECT_FALSE(xls.empty());
    // Equality covers kind letters as well as text, so a number read as text ("i:5" against "t:5")
    // fails here.
    EXPECT_EQ(xls, rows_of_file(fixture(std::string(name) + ".xlsx")));
  }
}

TEST(XlsReader, DeliversEachKindOfCellAsTheXlsxReaderDoes) {
  struct Case {
    const char* fixture;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"plain_list.xls",
       {"A1=t:HSN Code B1=t:Description of Goods C1=t:GST Rate (%)",
        "A2=t:0401 B2=t:Milk and cream C2=i:5",
        "A3=i:8471 B3=t:Automatic data processing machines C3=i:18",
        "A4=t:8471.30 B4=t:Portable computers C4=f:0.18",
        "A5=t:N/A B5=t:Row without a code C5=i:12",
        "A6=t:09 B6=t:Five and seven digits are no code C6=i:28",
        "A7=i:84713010 B7=t:Laptops C7=f:18.5"}},
      {"hidden_first_sheet.xls",
       {"A1=t:HSN Code B1=t:Description of Goods C1=t:GST Rate (%)",
        "A2=t:0402 B2=t:Milk powder C2=i:5", "A3=t:1001 B3=t:Wheat C3=i:0"}},
      {"hindi_text.xls",
       {"A1=t:एचएसएन code B1=t:विवरण description C1=t:दर rate", "A2=t:0401 B2=t:दूध और मलाई C2=t:5%",
        "A3=t:1006 B3=t:चावल (Rice) C3=t:5%", "A4=t:0902 B4=t:चाय 🍵 C4=t:5%"}},
      {"formula_cached_value.xls",
       {"A1=t:HSN Code B1=t:Description of Goods C1=t:GST Rate (%)",
        "A2=t:0401 B2=t:Milk and cream C2=i:5", "A3=i:8471 B3=t:COMPUTERS C3=f:0.18",
        "A4=t:1006 B4=t:Rice C4=t:#DIV/0!"}},
      {"cell_kinds.xls",
       {"A1=t:Code B1=t:Item C1=t:Rate D1=t:Kind",
        "A2=t:0401 B2=d:2024-04-01 00:00:00 C2=d:2024-04-01 12:30:15 D2=t:date and date-time",
        "A3=t:0402 B3=t:09:30:00 C3=t:23:59:59 D3=t:times of day",
        "A4=t:0403 B4=b:True C4=b:False D4=t:truth values",
        "A5=t:0404 B5=t:#N/A C5=t:#DIV/0! D5=t:errors", "A6=t:0405 D6=t:empty cells",
        "A7=t:0406 B7=f:0.1 C7=f:-2.5 D7=t:fractional numbers",
        "A8=t:0407 B8=i:1234567890123 C8=i:-7 D8=t:whole numbers"}},
      {"dates_1904.xls",
       {"A1=t:Code B1=t:Item C1=t:Rate",
        "A2=t:0401 B2=d:2024-04-01 00:00:00 C2=d:1904-01-02 06:00:00",
        "A3=t:0402 B3=d:1999-12-31 00:00:00 C3=t:18:00:00"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    EXPECT_EQ(rows_of_file(fixture(c.fixture)), c.rows);
  }
}

// Workbooks built record by record, for what LibreOffice does not write.
using test_support::cell;
using test_support::compound_file;
using test_support::compound_file_of;
using test_support::empty_shared_strings;
using test_support::f64;
using test_support::le16;
using test_support::le32;
using test_support::record;
using test_support::text8;
using test_support::workbook_stream;

TEST(XlsReader, ReadsTheFirstVisibleWorksheetAndSkipsChartsAndHiddenSheets) {
  // Each sheet tuple is name, records, then two optional fields; the cases below show a third
  // field of 1 hiding a sheet and a fourth of 2 making it a chart.
  const std::string row = record(0x0204, cell(0, 0) + text8("Description"));
  const std::string stream =
      workbook_stream(8, "",
                      {{"Chart", record(0x0204, cell(0, 0) + text8("chart")), 0, 2},
                       {"Hidden", record(0x0204, cell(0, 0) + text8("hidden")), 1, 0},
                       {"Codes", row, 0, 0}});
  // "Chart" comes first and "Hidden" second, yet only "Codes" is read: it is the first sheet that
  // is neither a chart nor hidden.
  EXPECT_EQ(rows_of_bytes(compound_file(stream)), std::vector<std::string>{"A1=t:Description"});
  // With every worksheet hidden, the first of them is read.
  const std::string all_hidden = workbook_stream(
      8, "", {{"One", record(0x0204, cell(0, 0) + text8("one")), 1, 0}, {"Two", row, 1, 0}});
  // Both sheets here are hidden, so the fallback picks "One", the first, and not "Two", which
  // holds the Description row.
  EXPECT_EQ(rows_of_bytes(compound_file(all_hidden)), std::vector<std::string>{"A1=t:one"});
}

TEST(XlsReader, ConvertsBiff5TextFromItsCodePage) {
  struct Case {
    const char* name;
    std::string globals;
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"no CODEPAGE record reads Windows-1252", "", "Cr\xE8me \x80", "Crème €"},
      {"Windows-1251", record(0x0042, le16(1251)), "\xEC\xEE\xEB\xEE\xEA\xEE", "молоко"},
      {"Windows-1252 declared", record(0x0042, le16(1252)), "K\xE4se", "Käse"},
      {"Mac Roman", record(0x0042, le16(10000)), "Cr\x8Fme", "Crème"},
      {"Shift_JIS (932)", record(0x0042, le16(932)), "\x8B\x8D\x93\xFB", "牛乳"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A BIFF5 LABEL has a 16-bit byte count and then the raw bytes, with no option byte, so the
    // reader must turn them into Unicode through the code page named in the globals.
    const std::string label =
        record(0x0204, cell(0, 1) + le16(static_cast<std::uint32_t>(c.bytes.size())) + c.bytes);
    const std::string stream = workbook_stream(5, c.globals, {{"Sheet1", label}});
    // BIFF5 streams are stored under the name "Book" instead of "Workbook", hence the second
    // argument.
    EXPECT_EQ(rows_of_bytes(compound_file(stream, "Book")),
              std::vector<std::string>{"B1=t:" + c.text});
  }
  // A one-byte LABEL that is only read once code page 1 has been looked up, which makes the read
  // fail.
  const std::string label = record(0x0204, cell(0, 0) + le16(1) + "a");
  EXPECT_THAT(
      [&] {
        rows_of_bytes(compound_file(
            workbook_stream(5, record(0x0042, le16(1)), {{"Sheet1", label}}), "Book"));
      },
      ThrowsMessage<Error>(StrEq("The workbook cannot be read: its text is written in the code "
                                 "page 1, which this reader does not know.")));
}

TEST(XlsReader, JoinsSharedStringsThatContinueInLaterRecords) {
  // Three strings: "0401" whole; "Milk and " in 8-bit characters whose rest "cream दूध" goes on
  // in a CONTINUE record as 16-bit characters (a fresh option byte); a rich text whose runs lie
  // in the CONTINUE record.
  std::string wide;
  // Each UTF-16 code unit is written as two little-endian bytes: the string's nine characters
  // become 18 bytes.
  for (char16_t c : std::u16string(u"cream दूध")) wide += le16(c);
  // The SST header holds the total and unique counts (3 and 3). The second string declares 18
  // characters but its record carries only the 9 of "Milk and ", so the reader must take the other
  // 9 from the next record.
  const std::string sst_record =
      record(0x00FC, le32(3) + le32(3) + text8("0401") + le16(18) + '\0' + "Milk and ");
  // The CONTINUE opens with option byte 0x01, switching the last 9 characters to 16-bit. Then
  // comes the third string: count 4, option 0x08 (rich), one run, "Rate", and the 4-byte run after
  // the text, which must be skipped and not read as characters.
  const std::string continued = record(0x003C, std::string(1, '\x01') + wide + le16(4) + '\x08' +
                                                   le16(1) + "Rate" + le32(0x00010000));
  // Shared-string cells name strings 0, 1 and 2 in order, at A1, B1 and C1.
  const std::string sheet = record(0x00FD, cell(0, 0) + le32(0)) +
                            record(0x00FD, cell(0, 1) + le32(1)) +
                            record(0x00FD, cell(0, 2) + le32(2));
  const std::string stream = workbook_stream(8, sst_record + continued, {{"Sheet1", sheet}});
  EXPECT_EQ(rows_of_bytes(compound_file(stream)),
            std::vector<std::string>{"A1=t:0401 B1=t:Milk and cream दूध C1=t:Rate"});
  // Index 3 with 3 strings is one past the end: indices run from 0 to count - 1.
  const std::string beyond = workbook_stream(8, sst_record + continued,
                                             {{"Sheet1", record(0x00FD, cell(6, 1) + le32(3))}});
  // The message names the cell in A1 form (B7 from row 6, column 1), the index, and the count the
  // SST declared.
  EXPECT_THAT([&] { rows_of_bytes(compound_file(beyond)); },
              ThrowsMessage<Error>(StrEq("The workbook is damaged: cell B7 refers to shared "
                                         "string 3, but the workbook holds only 3 shared "
                                         "strings.")));
}

TEST(XlsReader, FindsEachSharedStringAmongManyOfEveryLength) {
  // Empty strings, short ones and, as string 20, one of 90,000 bytes of UTF-8 (30,000 Devanagari
  // letters over CONTINUE records), so that the strings after it sit past 16 bits of offset.
  std::string wide;
  // 4000 characters of U+0926 at two bytes each make 8000 bytes, the size of each full piece of
  // the long string.
  for (int i = 0; i < 4000; ++i) wide += le16(0x0926);
  std::string long_text;
  // The expected form: 30,000 copies of a three-byte UTF-8 letter, 90,000 bytes.
  for (int i = 0; i < 30000; ++i) long_text += "\u0926";
  // Every third index, 0, 3, 6 and so on, gives an empty string, so empty entries are spread among
  // short ones such as "s1" and "s2".
  auto text_of = [](std::uint32_t i) {
    return i % 3 == 0 ? std::string() : "s" + std::to_string(i);
  };
  std::string head;
  // Strings 0 to 19 go whole into the SST record before the long string 20 begins.
  for (std::uint32_t i = 0; i < 20; ++i) head += text8(text_of(i));
  std::string continues;
  // The first 4000 characters sit in the SST record, leaving 26,000 for CONTINUE records: the loop
  // runs for left = 26000, 22000, … 2000, seven records of 4000 characters except the last of
  // 2000, each with a fresh 16-bit option byte.
  for (int left = 30000 - 4000; left > 0; left -= 4000) {
    continues += record(0x003C, '\x01' + wide.substr(0, 2 * std::min(left, 4000)));
  }
  // The strings after the long one in a CONTINUE record of their own, whole.
  std::string tail;
  for (std::uint32_t i = 21; i < 40; ++i) tail += text8(text_of(i));
  // Both counts are 40: strings 0–19, the long string 20 (count 30000, option 0x01, first 4000
  // characters), then its CONTINUEs, then strings 21–39 in one last CONTINUE.
  const std::string globals =
      record(0x00FC, le32(40) + le32(40) + head + le16(30000) + '\x01' + wide) + continues +
      record(0x003C, tail);
  std::string sheet;
  std::vector<std::string> rows;
  // One shared-string cell per row in column A, each naming its own row's index, so every string,
  // even an empty one, is checked at its place.
  for (std::uint16_t i = 0; i < 40; ++i) {
    sheet += record(0x00FD, cell(i, 0) + le32(i));
    rows.push_back("A" + std::to_string(i + 1) + "=t:" + (i == 20 ? long_text : text_of(i)));
  }
  // Rows after A21 test that the string start offsets past the 90,000-byte string are not cut to
  // 16 bits.
  EXPECT_EQ(rows_of_bytes(compound_file(workbook_stream(8, globals, {{"Sheet1", sheet}}))), rows);
}

TEST(XlsReader, ReadsLargeStreamsInSectorsOfEitherSize) {
  // Three million empty shared strings make a 9 MB stream: at 512 bytes a sector, more
  // allocation table sectors than the header's 109, the rest listed in DIFAT sectors. The sheet
  // after the strings, at the stream's end, names the last of them.
  struct Case {
    const char* name;
    std::uint32_t strings;
    unsigned sector_shift;
    bool difat;
  };
  const Case cases[] = {
      {"512-byte sectors, the allocation table listed in DIFAT sectors", 3'000'000, 9, true},
      {"4096-byte sectors of a version 4 file", 100'000, 12, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The last cell, B1, names the final string, so the read must walk every entry of the SST to
    // reach it.
    const std::string sheet = record(0x0204, cell(0, 0) + text8("end")) +
                              record(0x00FD, cell(0, 1) + le32(c.strings - 1));
    // The third argument false keeps sector chains intact; the fourth sets sector size as a power
    // of two, 9 for 512 and 12 for 4096 bytes.
    const std::string file =
        compound_file(workbook_stream(8, empty_shared_strings(c.strings), {{"Sheet1", sheet}}),
                      "Workbook", false, c.sector_shift);
    // The four header bytes at 0x48 give the first DIFAT sector; 3,000,000 three-byte strings need
    // about 138 allocation-table sectors at 512 bytes, more than the 109 the header lists, while
    // 300,000 bytes at 4096 fit.
    ASSERT_EQ(file.substr(0x48, 4) != le32(0), c.difat) << "DIFAT sectors as the case needs";
    // All strings are empty, so B1 holds empty text, showing that string 2,999,999 (or 99,999) was
    // found.
    EXPECT_EQ(rows_of_bytes(file), std::vector<std::string>{"A1=t:end B1=t:"});
  }
}

TEST(XlsReader, DeliversCellsInSheetOrderWhateverTheirRecordsOrder) {
  // RK numbers: 30-bit integers, hundredths and the high half of a double; MULRK runs.
  const std::string sheet =
      record(0x027E, cell(2, 0) + le32(8471u << 2 | 0x02)) +
      record(0x027E, cell(0, 1) + le32(1850u << 2 | 0x03)) +
      record(0x00BD, le16(1) + le16(0) + le16(0) + le32(5u << 2 | 0x02) + le16(0) +
                         le32(0x3FF00000) + le16(1)) +
      record(0x0203, cell(0, 0) + f64(0.25)) + record(0x0205, cell(2, 0) + '\x01' + '\x00') +
      record(0x0205, cell(2, 1) + '\x2A' + '\x01') + record(0x0204, cell(3, 2) + text8("last"));
  // An RK's low two bits are flags: 0x02 marks an integer and 0x03 one in hundredths, so 1850
  // becomes 18.5. The MULRK gives A2 and B2, the second from the high half of a double reading 1.
  // A3 first gets RK 8471, then a later record at the same cell leaves True, so the last record
  // for a cell wins. Rows come out in sheet order, not record order.
  EXPECT_EQ(rows_of_bytes(compound_file(workbook_stream(8, "", {{"Sheet1", sheet}}))),
            (std::vector<std::string>{"A1=f:0.25 B1=f:18.5", "A2=i:5 B2=i:1", "A3=b:True B3=t:#N/A",
                                      "C4=t:last"}));
}

TEST(XlsReader, ReadsTheCachedResultOfEveryKindOfFormula) {
  // A FORMULA record: position, 8-byte cached result, and 8 more bytes that this test sets to
  // zero.
  auto formula = [](std::uint16_t column, const std::string& result) {
    return record(0x0006, cell(0, column) + result + le16(0) + le32(0) + le16(0));
  };
  // A result whose top two bytes are 0xFFFF is no number; its first byte sets the kind, as the
  // expected row shows: 0 with a following STRING record gives text, 1 a truth value, 2 with error
  // 7 "#DIV/0!", 3 empty text. The last formula, kind 0 with no STRING record after it, yields no
  // cell.
  const std::string sheet = formula(0, f64(8471)) +
                            formula(1, std::string("\x00\x00\x00\x00\x00\x00\xFF\xFF", 8)) +
                            record(0x0207, text8("milk")) +
                            formula(2, std::string("\x01\x00\x01\x00\x00\x00\xFF\xFF", 8)) +
                            formula(3, std::string("\x02\x00\x07\x00\x00\x00\xFF\xFF", 8)) +
                            formula(4, std::string("\x03\x00\x00\x00\x00\x00\xFF\xFF", 8)) +
                            formula(5, std::string("\x00\x00\x00\x00\x00\x00\xFF\xFF", 8));
  // F1 does not appear: the string-kind formula at column 5 has no STRING record to take its text
  // from.
  EXPECT_EQ(rows_of_bytes(compound_file(workbook_stream(8, "", {{"Sheet1", sheet}}))),
            std::vector<std::string>{"A1=i:8471 B1=t:milk C1=b:True D1=t:#DIV/0! E1=t:"});
}

TEST(XlsReader, ReadsWhatExcelReadsWhereOtherWritersBendTheFormat) {
  // The two cells each case needs to show a sheet read past the bent records: A1 text and B1
  // number.
  const std::string label = record(0x0204, cell(0, 0) + text8("0401"));
  const std::string number = record(0x0203, cell(0, 1) + f64(18));
  // Builds a FORMULA-shaped record under any record type, so one helper makes both the 0x0406 and
  // the 0x0006 variants.
  auto formula = [](std::uint16_t type, std::uint16_t column, double value) {
    return record(type, cell(1, column) + f64(value) + le16(0) + le32(0) + le16(0));
  };
  // A FORMAT record whose code runs past its record, and an XF record cut short.
  const std::string damaged_format = record(0x041E, le16(164) + le16(40) + '\0' + "yyyy");
  // Only two bytes of an XF record's fields are present.
  const std::string xf_short = record(0x00E0, le16(0));
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> rows;
  };
  // Each case must read like the normal file despite one oddity; the reader has to skip or
  // tolerate the bent record, not refuse the workbook.
  const Case cases[] = {
      {"empty records of type 0 among a sheet's first records",
       compound_file(workbook_stream(
           8, "", {{"Sheet1", record(0, "") + record(0, "") + label + record(0, "") + number}})),
       {"A1=t:0401 B1=i:18"}},
      {"FORMULA records under the misprinted id 0x0406",
       compound_file(workbook_stream(
           8, "", {{"Sheet1", label + formula(0x0406, 0, 3) + formula(0x0006, 1, 2)}})),
       {"A1=t:0401", "A2=i:3 B2=i:2"}},
      {"an empty LABEL without its option byte",
       compound_file(
           workbook_stream(8, "", {{"Sheet1", record(0x0204, cell(0, 0) + le16(0)) + number}})),
       {"A1=t: B1=i:18"}},
      {"a FORMAT record too damaged to read, and an XF record cut short",
       compound_file(workbook_stream(8, damaged_format + xf_short, {{"Sheet1", label + number}})),
       {"A1=t:0401 B1=i:18"}},
      {"the root's own BIFF5 workbook beside an embedded object's workbook",
       compound_file_of(
           {{"Book", workbook_stream(5, "", {{"Sheet1", record(0x0203, cell(0, 0) + f64(7))}})},
            {"Workbook", workbook_stream(8, "", {{"Embedded", label}}), true}}),
       {"A1=i:7"}},
  };
  // Each case is traced by its name, since the bytes alone do not show which oddity failed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rows_of_bytes(c.bytes), c.rows);
  }
}

TEST(XlsReader, ShowsTheEastAsianBuiltInDateFormatsAsDates) {
  // XF 0 has the built-in format named; the cell holds the serial of 2002-07-01.
  struct Case {
    std::uint16_t format;
    std::string row;
  };
  const Case cases[] = {
      {56, "A1=d:2002-07-01 00:00:00"}, {27, "A1=d:2002-07-01 00:00:00"},
      {36, "A1=d:2002-07-01 00:00:00"}, {50, "A1=d:2002-07-01 00:00:00"},
      {58, "A1=d:2002-07-01 00:00:00"}, {37, "A1=i:37438"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    // The XF record's second 16-bit field sets the number format, built-in formats 56, 27, 36, 50
    // and 58 here, and 16 zero bytes fill the rest.
    const std::string xf = record(0x00E0, le16(0) + le16(c.format) + std::string(16, '\0'));
    // cell's third argument names XF 0, so the number takes the format under test.
    const std::string sheet = record(0x0203, cell(0, 0, 0) + f64(37438));
    // Only format 37 leaves serial 37438 as a whole number; the others make it the date
    // 2002-07-01.
    EXPECT_EQ(rows_of_bytes(compound_file(workbook_stream(8, xf, {{"Sheet1", sheet}}))),
              std::vector<std::string>{c.row});
  }
}

// Encrypting a workbook stream as Excel does, to read it back.

std::string md5_of(const std::string& bytes) {
  // MD5 through nettle's streaming API in one update, returning the 16-byte digest as raw bytes.
  md5_ctx ctx;
  md5_init(&ctx);
  md5_update(&ctx, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
  std::string out(MD5_DIGEST_SIZE, '\0');
  md5_digest(&ctx, out.size(), reinterpret_cast<std::uint8_t*>(out.data()));
  return out;
}

// Like md5_of, but yields a 20-byte SHA-1 digest.
std::string sha1_of(const std::string& bytes) {
  sha1_ctx ctx;
  sha1_init(&ctx);
  sha1_update(&ctx, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
  std::string out(SHA1_DIGEST_SIZE, '\0');
  sha1_digest(&ctx, out.size(), reinterpret_cast<std::uint8_t*>(out.data()));
  return out;
}

// Adds a zero byte after each char, which is UTF-16LE only for ASCII input such as the passwords
// used here.
std::string utf16(const std::string& ascii) {
  std::string out;
  for (char c : ascii) out += std::string{c, '\0'};
  return out;
}

// RC4 encryption and decryption are one operation; data is taken by value and changed in place,
// and the key stream always starts again from the key.
std::string rc4(const std::string& key, std::string data) {
  arcfour_ctx ctx;
  arcfour_set_key(&ctx, key.size(), reinterpret_cast<const std::uint8_t*>(key.data()));
  auto* bytes = reinterpret_cast<std::uint8_t*>(data.data());
  arcfour_crypt(&ctx, data.size(), bytes, bytes);
  return data;
}

// rc4 derives block keys through MD5; the two CryptoAPI variants use SHA-1 and differ only in key
// length.
enum class Cipher { rc4, crypto_api_40, crypto_api_128 };

// The RC4 key of 1024-byte block `block`.
std::string block_key(Cipher cipher, const std::string& password, const std::string& salt,
                      std::uint32_t block) {
  // Each 1024-byte block gets its own key, built from the password, the salt and the block number,
  // so key streams never carry across blocks.
  if (cipher == Cipher::rc4) {
    // Only the first 5 bytes of the password's MD5 are kept.
    const std::string h0 = md5_of(utf16(password)).substr(0, 5);
    std::string repeated;
    // 16 copies of the 5-byte hash and the 16-byte salt, 336 bytes, go into the next MD5.
    for (int i = 0; i < 16; ++i) repeated += h0 + salt;
    // The 5-byte truncation of that hash, plus the block number, is hashed again for a 16-byte
    // key.
    return md5_of(md5_of(repeated).substr(0, 5) + le32(block));
  }
  // CryptoAPI hashes salt then password, then that hash with the block number.
  const std::string key = sha1_of(sha1_of(salt + utf16(password)) + le32(block));
  // The 40-bit variant keeps 5 bytes of the SHA-1 hash and pads with 11 zero bytes to 16; the
  // 128-bit variant keeps the first 16.
  return cipher == Cipher::crypto_api_40 ? key.substr(0, 5) + std::string(11, '\0')
                                         : key.substr(0, 16);
}

// The FILEPASS record of `cipher` for `password`.
std::string filepass(Cipher cipher, const std::string& password) {
  // Fixed salt and verifier give fixed output; encrypt must use this same salt, or its keys would
  // not match the ones this record checks.
  const std::string salt = "0123456789abcdef";
  const std::string verifier = "fedcba9876543210";
  // The verifier and its hash are encrypted with the block-0 key.
  const std::string key = block_key(cipher, password, salt, 0);
  if (cipher == Cipher::rc4) {
    // The RC4 FILEPASS: three 16-bit fields, the salt, then verifier and MD5 sealed in one RC4
    // pass, so the hash's 16 bytes use the key stream after the verifier's.
    return record(0x002F,
                  le16(1) + le16(1) + le16(1) + salt + rc4(key, verifier + md5_of(verifier)));
  }
  // The provider name, UTF-16 with its two-byte terminator, closes the header.
  const std::string csp =
      utf16("Microsoft Base Cryptographic Provider v1.0") + std::string(2, '\0');
  // Eight 32-bit fields; the fifth is the key size in bits, 40 or 128 by variant.
  const std::string header = le32(4) + le32(0) + le32(0x6801) + le32(0x8004) +
                             le32(cipher == Cipher::crypto_api_40 ? 40 : 128) + le32(1) + le32(0) +
                             le32(0) + csp;
  // One RC4 pass over 36 bytes: the first 16 are the sealed verifier, the last 20 its sealed
  // SHA-1.
  const std::string encrypted = rc4(key, verifier + sha1_of(verifier));
  // The FILEPASS states the header's size so the reader can skip it, then the salt, the 16-byte
  // sealed verifier, and after its length of 20 the sealed hash.
  return record(0x002F, le16(1) + le16(4) + le16(2) + le32(4) +
                            le32(static_cast<std::uint32_t>(header.size())) + header + le32(16) +
                            salt + encrypted.substr(0, 16) + le32(20) + encrypted.substr(16));
}

// `stream` (a workbook stream whose globals start with a FILEPASS record of `cipher`) with every
// record's data after it encrypted, but for the records and bytes that Excel leaves in the clear.
std::string encrypt(std::string stream, Cipher cipher, const std::string& password) {
  // Must match the salt filepass wrote, else keys derived here would not match the ones the
  // verifier checks.
  const std::string salt = "0123456789abcdef";
  std::string key_stream;
  // The key stream is as long as the stream or longer, 1024 bytes a block, so offset n of the
  // stream uses byte n mod 1024 of block n / 1024's key stream.
  for (std::uint32_t block = 0; key_stream.size() < stream.size(); ++block) {
    key_stream += rc4(block_key(cipher, password, salt, block), std::string(1024, '\0'));
  }
  bool after_filepass = false;
  // Walks the stream record by record, from each 4-byte header's type and size; headers are never
  // encrypted.
  for (std::size_t at = 0; at + 4 <= stream.size();) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(stream[i]); };
    // Type and size are little-endian 16-bit values at the record's start.
    const unsigned type = byte(at) | byte(at + 1) << 8;
    const std::size_t size = byte(at + 2) | byte(at + 3) << 8;
    // Records of these types stay in the clear, as does FILEPASS (0x002F) itself.
    const bool clear = type == 0x0809 || type == 0x002F || type == 0x0194 || type == 0x0195 ||
                       type == 0x00E1 || type == 0x0196 || type == 0x0138;
    // Only records after the FILEPASS are encrypted; the ones before it stay in the clear.
    if (after_filepass && !clear) {
      // Records of type 0x0085 keep their first four data bytes in the clear and encrypt only the
      // rest.
      for (std::size_t i = type == 0x0085 ? 4 : 0; i < size; ++i) {
        // The key byte is taken by the byte's offset in the whole stream, not in its record, so
        // skipped headers and clear records still use up key stream.
        stream[at + 4 + i] = static_cast<char>(stream[at + 4 + i] ^ key_stream[at + 4 + i]);
      }
    }
    // Set only after this record, so the FILEPASS header and body stay readable.
    after_filepass = after_filepass || type == 0x002F;
    // Assumes a well-formed stream: a record whose size runs past the end would move the loop out
    // of the stream.
    at += 4 + size;
  }
  return stream;
}

TEST(XlsReader, DecryptsWorkbooksEncryptedWithTheDefaultPassword) {
  // Enough shared strings and cells for the records to cross several 1024-byte blocks.
  std::string sst = le32(300) + le32(300);
  std::string sheet;
  std::vector<std::string> rows;
  // 300 strings of about 8 bytes and 300 pairs of cells put the globals and the sheet well past
  // 1024 bytes, so several block keys are used.
  for (std::uint16_t i = 0; i < 300; ++i) {
    sst += text8("code " + std::to_string(i));
    sheet += record(0x00FD, cell(i, 0) + le32(i)) + record(0x0203, cell(i, 1) + f64(i * 0.5));
    const std::string n = std::to_string(i + 1);
    // Half of i: even i gives a whole number (i = 4 gives "2", kind i), odd i a fraction (i = 3
    // gives "1.5", kind f).
    const std::string half = std::to_string(i / 2) + (i % 2 == 0 ? "" : ".5");
    rows.push_back("A" + n + "=t:code " + std::to_string(i) + " B" + n + "=" +
                   (i % 2 == 0 ? "i:" : "f:") + half);
  }
  const Cipher ciphers[] = {Cipher::rc4, Cipher::crypto_api_40, Cipher::crypto_api_128};
  for (Cipher cipher : ciphers) {
    SCOPED_TRACE(static_cast<int>(cipher));
    // FILEPASS must come first in the globals so that encrypt encrypts the SST after it.
    const std::string globals = filepass(cipher, "VelvetSweatshop") + record(0x00FC, sst);
    // The hidden sheet before "Codes" has no records; the read must skip it and still decrypt each
    // record at its offset.
    const std::string plain = workbook_stream(8, globals, {{"Hidden", "", 1}, {"Codes", sheet}});
    // Only the default password opens it: the reader gets no password and must try
    // "VelvetSweatshop" for itself.
    EXPECT_EQ(rows_of_bytes(compound_file(encrypt(plain, cipher, "VelvetSweatshop"))), rows);
    // A password of the user's own is one this reader cannot know.
    const std::string other =
        workbook_stream(8, filepass(cipher, "secret") + record(0x00FC, sst), {{"Codes", sheet}});
    // Same layout, other password: the verifier fails with the default password, so the read is
    // refused with the protection message.
    EXPECT_THAT([&] { rows_of_bytes(compound_file(encrypt(other, cipher, "secret"))); },
                ThrowsMessage<Error>(StrEq(PASSWORD_PROTECTED_MESSAGE)));
  }
}

// A text of `count` 8-bit characters with its 16-bit count, the first `first` of them in the
// record and the rest in CONTINUE records of up to 8000, each with its option byte.
std::string continued_text(std::size_t count, std::size_t first, char c) {
  // The 16-bit count covers all characters; only the first are in the record, with one option byte
  // of 0 (8-bit).
  std::string out = le16(static_cast<std::uint32_t>(count)) + '\0' + std::string(first, c);
  // Each CONTINUE restates the option byte before its characters, 8000 at most; with count ==
  // first no CONTINUE is added.
  for (std::size_t left = count - first; left > 0;) {
    // For 40000 characters and first = 8000: 32,000 remain, four CONTINUE records of 8000.
    const std::size_t here = std::min<std::size_t>(left, 8000);
    out += record(0x003C, '\0' + std::string(here, c));
    left -= here;
  }
  return out;
}

// A LABEL record of `count` characters at B7, continued as needed.
std::string long_label(std::size_t count) {
  // 8000 characters in the LABEL at most; 32768 leaves 24768, three CONTINUEs of 8000 and one of
  // 768.
  const std::size_t first = std::min<std::size_t>(count, 8000);
  // The 3 bytes skipped before the characters are the 16-bit count and the option byte.
  const std::string text = continued_text(count, first, 'a');
  // The record holds the position, the count, the option byte and the first characters.
  return record(0x0204, cell(6, 1) + text.substr(0, 3 + first)) + text.substr(3 + first);
}

TEST(XlsReader, RefusesACellBeyondTheBoundsOfAnyCellNamingIt) {
  // Wraps records in a one-sheet BIFF8 workbook, with optional globals such as an SST.
  auto sheet_of = [](const std::string& records, const std::string& globals = "") {
    return compound_file(workbook_stream(8, globals, {{"Sheet1", records}}));
  };
  // 40,000 'b' characters: 8000 in the SST record, the other 32,000 in four CONTINUEs after it.
  const std::string text = continued_text(40000, 8000, 'b');
  // Two shared strings, "short" and the 40,000-character one, so a cell may name either.
  const std::string sst =
      record(0x00FC, le32(2) + le32(2) + text8("short") + text.substr(0, 3 + 8000)) +
      text.substr(3 + 8000);
  const std::string too_long =
      "The workbook is refused: cell B7 holds more than 32767 characters, more than a spreadsheet "
      "cell can hold.";
  const std::string infinity =
      " holds the number \"infinity\", which is larger than any number a spreadsheet can hold.";
  struct Case {
    const char* name;
    std::string bytes;
    std::string message;
  };
  // Each case damages one value; the message must name the cell that holds it, in A1 form.
  const Case cases[] = {
      {"a LABEL of 32,768 characters", sheet_of(long_label(32768)), too_long},
      {"a shared string of 40,000 characters that a cell shows",
       sheet_of(record(0x00FD, cell(0, 0) + le32(0)) + record(0x00FD, cell(6, 1) + le32(1)), sst),
       too_long},
      {"a NUMBER of infinity", sheet_of(record(0x0203, cell(0, 2) + f64(HUGE_VAL))),
       "The workbook is damaged: cell C1" + infinity},
      {"a NUMBER of minus infinity", sheet_of(record(0x0203, cell(0, 2) + f64(-HUGE_VAL))),
       "The workbook is damaged: cell C1 holds the number \"-infinity\", which is larger than any "
       "number a spreadsheet can hold."},
      {"a NUMBER that is no number", sheet_of(record(0x0203, cell(3, 0) + f64(std::nan("")))),
       "The workbook is damaged: cell A4 holds \"NaN\", which is not a valid number."},
      {"an RK number of infinity", sheet_of(record(0x027E, cell(0, 0) + le32(0x7FF00000))),
       "The workbook is damaged: cell A1" + infinity},
      {"a formula whose result is infinity",
       sheet_of(record(0x0006, cell(1, 1) + f64(HUGE_VAL) + le16(0) + le32(0) + le16(0))),
       "The workbook is damaged: cell B2" + infinity},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT([&] { rows_of_bytes(c.bytes); }, ThrowsMessage<Error>(StrEq(c.message)));
  }
  // What a cell can hold loads: 32,767 characters, and a long shared string no cell shows.
  EXPECT_EQ(rows_of_bytes(sheet_of(long_label(32767))).front().size(), 5 + 32767u);
  // The first case gives 5 + 32767: "B7=t:" is 5 characters, then 32767 of text, the most a cell
  // takes. In this second case the 40,000-character string is string 1 and no cell names it, so
  // the read passes.
  EXPECT_EQ(rows_of_bytes(sheet_of(record(0x00FD, cell(0, 0) + le32(0)), sst)),
            std::vector<std::string>{"A1=t:short"});
}

TEST(XlsReader, SaysWhatAFileIsWhenItHoldsNoWorksheetToRead) {
  const std::string chart_only =
      "This .xls file holds a chart alone, not a worksheet of cells: open it in a spreadsheet "
      "program, save the data as an Excel workbook (.xlsx) and upload that.";
  const std::string old_worksheet =
      "This is an Excel 2.x-4.0 worksheet (.xls), a format older than Excel 95 that cannot be "
      "read: open it in a spreadsheet program, save it as an Excel workbook (.xlsx) and upload "
      "that.";
  // A BIFF8 workbook with no sheets, its first record's type word to be overwritten.
  std::string chart_stream = workbook_stream(8, "", {});
  // Bytes 6-7 are the second 16-bit field of the first record's data; set to 0x0020, they make the
  // stream's first BOF a chart's.
  chart_stream.replace(6, 2, le16(0x0020));
  struct Case {
    const char* name;
    std::string bytes;
    std::string message;
  };
  const Case cases[] = {
      {"a workbook whose every sheet is a chart",
       compound_file(workbook_stream(8, "", {{"Chart1", "", 0, 2}})),
       "The workbook holds no worksheet."},
      {"an embedded chart's stream, whose first BOF is a chart's", compound_file(chart_stream),
       chart_only},
      {"a chart object embedded by Excel 5 (version 0x0580)",
       [] {
         // A BIFF5 stream with one chart sheet.
         std::string stream = workbook_stream(5, "", {{"Chart1", "", 0, 2}});
         // Bytes 4-5 are the first record's version field; the BIFF4 case below, refused with
         // "(version 0x0400)", shows the same offset.
         stream.replace(4, 2, le16(0x0580));
         return compound_file(stream, "Book");
       }(),
       chart_only},
      {"a bare BIFF2 worksheet", record(0x0009, le16(2) + le16(0x0010)) + record(0x000A, ""),
       old_worksheet},
      {"a bare BIFF3 worksheet", record(0x0209, le16(0) + le16(0x0010) + le16(0)), old_worksheet},
      {"a bare BIFF4 worksheet", record(0x0409, le16(0) + le16(0x0010) + le16(0)), old_worksheet},
      {"a bare BIFF4 workbook", record(0x0409, le16(0) + le16(0x0100) + le16(0)), old_worksheet},
      {"a workbook without sheets", compound_file(workbook_stream(8, "", {})),
       "The workbook holds no worksheet."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(
        [&] {
          // Reads through the generic in-memory entry point, not the xls reader, so bare BIFF2-4
          // streams with no compound file must be recognised before any compound-file parsing.
          read_first_worksheet_from_memory(std::as_bytes(std::span(c.bytes.data(), c.bytes.size())),
                                           [](const SheetRow&) {}, {});
        },
        ThrowsMessage<Error>(StrEq(c.message)));
  }
}

TEST(XlsReader, RefusesBrokenStreamsWithAMessage) {
  const std::string label = record(0x0204, cell(0, 0) + text8("x"));
  const std::string good = workbook_stream(8, "", {{"Sheet1", label}});
  // The final four bytes become a LABEL header declaring 0xFFFF bytes of data, more than the
  // stream has.
  std::string past_end = good;
  past_end.replace(past_end.size() - 4, 4, le16(0x0204) + le16(0xFFFF));
  std::string biff4 = good;
  // Only the version field changes, so the rest is a normal BIFF8 stream refused for its version
  // alone.
  biff4.replace(4, 2, le16(0x0400));
  // Column 20000 is past XFD, the last of 16,384 columns.
  std::string wide_column =
      workbook_stream(8, "", {{"Sheet1", record(0x0203, cell(0, 20000) + f64(1))}});
  const struct {
    const char* name;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"a sector chain that loops", compound_file(good, "Workbook", true),
       "The workbook is damaged: its Excel 97-2003 (.xls) compound file cannot be read (a sector "
       "chain loops)."},
      {"a record past the end of the stream", compound_file(past_end),
       "The workbook is damaged: its Excel 97-2003 (.xls) records cannot be read (a record runs "
       "past the end of the workbook stream)."},
      {"a BIFF4 workbook", compound_file(biff4),
       "This .xls workbook was saved in a format older than Excel 95 (version 0x0400), which "
       "cannot be read: open it in a spreadsheet program, save it as an Excel workbook (.xlsx) "
       "and upload that."},
      {"a cell beyond column XFD", compound_file(wide_column),
       "The workbook is damaged: its Excel 97-2003 (.xls) records cannot be read (a cell lies "
       "beyond column XFD)."},
      {"an encrypted workbook", compound_file(workbook_stream(8, record(0x002F, le16(1)), {})),
       "This workbook is protected with a password: remove the password in the spreadsheet "
       "program and upload it again."},
      {"a NUMBER record cut short, which its cell needs",
       compound_file(workbook_stream(8, "", {{"Sheet1", record(0x0203, cell(0, 0) + "\x01")}})),
       "The workbook is damaged: its Excel 97-2003 (.xls) records cannot be read (a record is "
       "shorter than its contents declare)."},
      {"a workbook obfuscated with XOR",
       compound_file(workbook_stream(8, record(0x002F, le16(0) + le32(0)), {})),
       "This workbook is protected with a password: remove the password in the spreadsheet "
       "program and upload it again."},
      {"an encrypted .xlsx", compound_file("", "EncryptedPackage"),
       "This workbook is protected with a password: remove the password in the spreadsheet "
       "program and upload it again."},
  };
  // Each broken input must raise Error with the exact message; a crash, hang or other message
  // fails the case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT([&] { rows_of_bytes(c.bytes); }, ThrowsMessage<Error>(StrEq(c.message)));
  }
}

}  // namespace
}  // namespace tarivo
