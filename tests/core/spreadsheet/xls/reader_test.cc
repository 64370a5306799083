// The .xls reader: LibreOffice's .xls files read the same as their .xlsx twins, cell for cell
// (catalogue for catalogue in tests/core/import_xls_test.cc); records built here cover what
// LibreOffice does not write (BIFF5 code pages, texts split over CONTINUE records, cells out of
// order); damaged and refused files fail with their messages.
#include "core/spreadsheet/xls/reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "core/error.h"
#include "core/spreadsheet/cell_ref.h"
#include "core/spreadsheet/reader.h"
#include "tests/support/test_data.h"

namespace tarivo {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

std::filesystem::path fixture(const std::string& name) {
  return test_support::test_data_dir() / "xls" / name;
}

// One line per row: its cells as "B7=kind:text", the kind t (text), i (whole number), f
// (floating), d (date-time) or b (truth value), so that tests see both kind and text form.
std::string describe(const SheetRow& row) {
  std::string line;
  for (const SheetCell& cell : row.cells) {
    static constexpr char KINDS[] = "-tifdb";
    if (!line.empty()) line += ' ';
    line += cell_name(cell.column, row.index) + "=" + KINDS[cell.value.value().index()] + ":" +
            text_form(cell.value);
  }
  return line;
}

std::vector<std::string> rows_of_file(const std::filesystem::path& path) {
  std::vector<std::string> rows;
  read_first_worksheet(path, [&](const SheetRow& row) { rows.push_back(describe(row)); });
  return rows;
}

std::vector<std::string> rows_of_bytes(const std::string& bytes) {
  std::vector<std::string> rows;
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
  for (const char* name : TWINS) {
    SCOPED_TRACE(name);
    std::vector<std::string> xls = rows_of_file(fixture(std::string(name) + ".xls"));
    EXPECT_FALSE(xls.empty());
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

std::string le16(std::uint32_t value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8 & 0xFF)};
}

std::string le32(std::uint32_t value) { return le16(value & 0xFFFF) + le16(value >> 16); }

std::string f64(double value) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  return le32(static_cast<std::uint32_t>(bits)) + le32(static_cast<std::uint32_t>(bits >> 32));
}

std::string record(std::uint16_t type, const std::string& body) {
  return le16(type) + le16(static_cast<std::uint32_t>(body.size())) + body;
}

std::string cell(std::uint16_t row, std::uint16_t column, std::uint16_t xf = 0) {
  return le16(row) + le16(column) + le16(xf);
}

// A BIFF8 text of 8-bit characters with its 16-bit count, as LABEL and STRING records hold it.
std::string text8(const std::string& text) {
  return le16(static_cast<std::uint32_t>(text.size())) + '\0' + text;
}

// A workbook stream: the globals (BOF, `globals`, one BOUNDSHEET per sheet, EOF), then each sheet
// (BOF, its records, EOF). `biff` is 8 or 5; sheets named with ASCII.
struct SheetSpec {
  std::string name;
  std::string records;
  std::uint8_t state = 0;  // 0 visible, 1 hidden
  std::uint8_t type = 0;   // 0 worksheet, 2 chart
};

std::string workbook_stream(int biff, const std::string& globals,
                            const std::vector<SheetSpec>& sheets) {
  auto bof = [&](std::uint16_t kind) {
    return biff == 8 ? record(0x0809, le16(0x0600) + le16(kind) + std::string(12, '\0'))
                     : record(0x0809, le16(0x0500) + le16(kind) + std::string(4, '\0'));
  };
  auto boundsheets = [&](const std::vector<std::uint32_t>& offsets) {
    std::string out;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
      std::string name = std::string(1, static_cast<char>(sheets[i].name.size())) +
                         (biff == 8 ? std::string(1, '\0') : std::string()) + sheets[i].name;
      out += record(0x0085, le32(offsets[i]) + static_cast<char>(sheets[i].state) +
                                static_cast<char>(sheets[i].type) + name);
    }
    return out;
  };
  const std::string eof = record(0x000A, "");
  std::vector<std::uint32_t> offsets(sheets.size());
  std::size_t at = bof(5).size() + globals.size() + boundsheets(offsets).size() + eof.size();
  std::string bodies;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    offsets[i] = static_cast<std::uint32_t>(at + bodies.size());
    bodies += bof(0x0010) + sheets[i].records + eof;
  }
  return bof(5) + globals + boundsheets(offsets) + eof + bodies;
}

// A compound file of 512-byte sectors holding `stream` under `name`: sector 0 the allocation
// table, sector 1 the directory, the stream from sector 2, padded to 4096 bytes so that it lives
// in ordinary sectors. With `looping`, the stream's last sector points back to its first.
std::string compound_file(std::string stream, const std::string& name = "Workbook",
                          bool looping = false) {
  stream.resize(std::max<std::size_t>(4096, (stream.size() + 511) / 512 * 512), '\0');
  const std::uint32_t sectors = static_cast<std::uint32_t>(stream.size() / 512);
  std::string header = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + std::string(16, '\0') + le16(0x003E) +
                       le16(3) + le16(0xFFFE) + le16(9) + le16(6) + std::string(6, '\0') + le32(0) +
                       le32(1) + le32(1) + le32(0) + le32(4096) + le32(0xFFFFFFFE) + le32(0) +
                       le32(0xFFFFFFFE) + le32(0) + le32(0);
  while (header.size() < 512) header += le32(0xFFFFFFFF);
  std::string fat = le32(0xFFFFFFFD) + le32(0xFFFFFFFE);
  for (std::uint32_t i = 0; i < sectors; ++i) {
    fat += le32(i + 1 < sectors ? 3 + i : (looping ? 2 : 0xFFFFFFFE));
  }
  while (fat.size() < 512) fat += le32(0xFFFFFFFF);
  auto entry = [](const std::string& entry_name, std::uint8_t type, std::uint32_t child,
                  std::uint32_t start, std::uint32_t size) {
    std::string out;
    for (char c : entry_name) out += le16(static_cast<unsigned char>(c));
    out.resize(64, '\0');
    out += le16(static_cast<std::uint32_t>(entry_name.size() + 1) * 2);
    out += static_cast<char>(type);
    out += '\x01';
    out += le32(0xFFFFFFFF) + le32(0xFFFFFFFF) + le32(child);
    out += std::string(16 + 4 + 16, '\0');
    out += le32(start) + le32(size) + le32(0);
    return out;
  };
  std::string directory = entry("Root Entry", 5, 1, 0xFFFFFFFE, 0) +
                          entry(name, 2, 0xFFFFFFFF, 2, static_cast<std::uint32_t>(stream.size()));
  directory.resize(512, '\0');
  return header + fat + directory + stream;
}

TEST(XlsReader, ReadsTheFirstVisibleWorksheetAndSkipsChartsAndHiddenSheets) {
  const std::string row = record(0x0204, cell(0, 0) + text8("Description"));
  const std::string stream =
      workbook_stream(8, "",
                      {{"Chart", record(0x0204, cell(0, 0) + text8("chart")), 0, 2},
                       {"Hidden", record(0x0204, cell(0, 0) + text8("hidden")), 1, 0},
                       {"Codes", row, 0, 0}});
  EXPECT_EQ(rows_of_bytes(compound_file(stream)), std::vector<std::string>{"A1=t:Description"});
  // With every worksheet hidden, the first of them is read.
  const std::string all_hidden = workbook_stream(
      8, "", {{"One", record(0x0204, cell(0, 0) + text8("one")), 1, 0}, {"Two", row, 1, 0}});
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
    const std::string label =
        record(0x0204, cell(0, 1) + le16(static_cast<std::uint32_t>(c.bytes.size())) + c.bytes);
    const std::string stream = workbook_stream(5, c.globals, {{"Sheet1", label}});
    EXPECT_EQ(rows_of_bytes(compound_file(stream, "Book")),
              std::vector<std::string>{"B1=t:" + c.text});
  }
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
  for (char16_t c : std::u16string(u"cream दूध")) wide += le16(c);
  const std::string sst_record =
      record(0x00FC, le32(3) + le32(3) + text8("0401") + le16(18) + '\0' + "Milk and ");
  const std::string continued = record(0x003C, std::string(1, '\x01') + wide + le16(4) + '\x08' +
                                                   le16(1) + "Rate" + le32(0x00010000));
  const std::string sheet = record(0x00FD, cell(0, 0) + le32(0)) +
                            record(0x00FD, cell(0, 1) + le32(1)) +
                            record(0x00FD, cell(0, 2) + le32(2));
  const std::string stream = workbook_stream(8, sst_record + continued, {{"Sheet1", sheet}});
  EXPECT_EQ(rows_of_bytes(compound_file(stream)),
            std::vector<std::string>{"A1=t:0401 B1=t:Milk and cream दूध C1=t:Rate"});
  const std::string beyond = workbook_stream(8, sst_record + continued,
                                             {{"Sheet1", record(0x00FD, cell(6, 1) + le32(3))}});
  EXPECT_THAT([&] { rows_of_bytes(compound_file(beyond)); },
              ThrowsMessage<Error>(StrEq("The workbook is damaged: cell B7 refers to shared "
                                         "string 3, but the workbook holds only 3 shared "
                                         "strings.")));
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
  EXPECT_EQ(rows_of_bytes(compound_file(workbook_stream(8, "", {{"Sheet1", sheet}}))),
            (std::vector<std::string>{"A1=f:0.25 B1=f:18.5", "A2=i:5 B2=i:1", "A3=b:True B3=t:#N/A",
                                      "C4=t:last"}));
}

TEST(XlsReader, ReadsTheCachedResultOfEveryKindOfFormula) {
  auto formula = [](std::uint16_t column, const std::string& result) {
    return record(0x0006, cell(0, column) + result + le16(0) + le32(0) + le16(0));
  };
  const std::string sheet = formula(0, f64(8471)) +
                            formula(1, std::string("\x00\x00\x00\x00\x00\x00\xFF\xFF", 8)) +
                            record(0x0207, text8("milk")) +
                            formula(2, std::string("\x01\x00\x01\x00\x00\x00\xFF\xFF", 8)) +
                            formula(3, std::string("\x02\x00\x07\x00\x00\x00\xFF\xFF", 8)) +
                            formula(4, std::string("\x03\x00\x00\x00\x00\x00\xFF\xFF", 8)) +
                            formula(5, std::string("\x00\x00\x00\x00\x00\x00\xFF\xFF", 8));
  EXPECT_EQ(rows_of_bytes(compound_file(workbook_stream(8, "", {{"Sheet1", sheet}}))),
            std::vector<std::string>{"A1=i:8471 B1=t:milk C1=b:True D1=t:#DIV/0! E1=t:"});
}

TEST(XlsReader, RefusesBrokenStreamsWithAMessage) {
  const std::string label = record(0x0204, cell(0, 0) + text8("x"));
  const std::string good = workbook_stream(8, "", {{"Sheet1", label}});
  std::string past_end = good;
  past_end.replace(past_end.size() - 4, 4, le16(0x0204) + le16(0xFFFF));
  std::string biff4 = good;
  biff4.replace(4, 2, le16(0x0400));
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
      {"an encrypted .xlsx", compound_file("", "EncryptedPackage"),
       "This workbook is protected with a password: remove the password in the spreadsheet "
       "program and upload it again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT([&] { rows_of_bytes(c.bytes); }, ThrowsMessage<Error>(StrEq(c.message)));
  }
}

}  // namespace
}  // namespace tarivo
