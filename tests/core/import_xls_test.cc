// Loading .xls workbooks into the catalogue: LibreOffice's .xls files load the same catalogue as
// their .xlsx twins, whatever the file's name; damaged and protected ones fail with their
// messages, from a file and from memory alike; the load reports its progress and stops when told.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/import.h"
#include "core/progress.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"

namespace tarivo {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

// Paths of the .xls fixtures, which lie in the xls folder of the test data.
std::filesystem::path fixture(const std::string& name) {
  return test_support::test_data_dir() / "xls" / name;
}

// Reads the whole file in binary mode and returns its bytes, for the loads from memory.
std::vector<std::byte> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return std::vector<std::byte>(reinterpret_cast<const std::byte*>(data.data()),
                                reinterpret_cast<const std::byte*>(data.data() + data.size()));
}

// LibreOffice saved each of these as .xlsx and as .xls (tests/data/xls/make_fixtures.py).
const char* const TWINS[] = {
    "plain_list",           "hidden_first_sheet", "hindi_text", "empty_rate_column",
    "formula_cached_value", "cell_kinds",         "dates_1904",
};

// Each .xls file must give a catalogue equal to its .xlsx twin's, row numbers included.
TEST(ImportXls, LoadsEveryFixtureIntoTheCatalogueOfItsXlsxTwin) {
  for (const char* name : TWINS) {
    SCOPED_TRACE(name);
    EXPECT_EQ(load_excel(fixture(std::string(name) + ".xls")),
              load_excel(fixture(std::string(name) + ".xlsx")));
  }
}

// Whole-number rates read without a decimal part, "5" and "18", while 0.18 and 18.5 keep theirs;
// the rates of empty_rate_column read "nan" in every row.
TEST(ImportXls, LoadsTheCatalogueByTheImportRule) {
  EXPECT_EQ(load_excel(fixture("plain_list.xls")),
            HsnTable({{"0401", "milk and cream", "5", 0},
                      {"8471", "automatic data processing machines", "18", 1},
                      {"8471", "portable computers", "0.18", 2},
                      {"84713010", "laptops", "18.5", 3}}));
  EXPECT_EQ(load_excel(fixture("empty_rate_column.xls")),
            HsnTable({{"0401", "milk", "nan", 0}, {"8471", "computers", "nan", 1}}));
}

// Each fixture is copied under the other format's extension; both still load the .xlsx catalogue,
// so the format is found from the file's content and not from its name.
TEST(ImportXls, ReadsAFileByItsContentWhateverItsName) {
  test_support::TempDir temp("xls");
  std::filesystem::copy_file(fixture("plain_list.xls"), temp / "codes.xlsx");
  std::filesystem::copy_file(fixture("plain_list.xlsx"), temp / "codes.xls");
  EXPECT_EQ(load_excel(temp / "codes.xlsx"), load_excel(fixture("plain_list.xlsx")));
  EXPECT_EQ(load_excel(temp / "codes.xls"), load_excel(fixture("plain_list.xlsx")));
}

// Every fixture must fail with the same exact message whether it is loaded from its path or from
// its bytes.
TEST(ImportXls, RefusesDamagedAndProtectedFilesWithTheirMessage) {
  struct Case {
    const char* fixture;
    std::string message;
  };
  const Case cases[] = {
      {"password_protected.xls",
       "This workbook is protected with a password: remove the password in the spreadsheet "
       "program and upload it again."},
      {"truncated.xls",
       "The workbook is damaged: its Excel 97-2003 (.xls) compound file cannot be read (it is "
       "truncated)."},
      {"no_worksheet.xls", "The workbook holds no worksheet."},
      {"no_workbook_stream.xls",
       "This file is not an Excel workbook: it is an Office 97-2003 file (.doc, .ppt or similar) "
       "that holds no workbook."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    EXPECT_THAT([&] { load_excel(fixture(c.fixture)); }, ThrowsMessage<Error>(StrEq(c.message)));
    // Reads the same file into memory for the second check.
    std::vector<std::byte> bytes = read_bytes(fixture(c.fixture));
    EXPECT_THAT([&] { load_excel_from_memory(bytes); }, ThrowsMessage<Error>(StrEq(c.message)));
  }
}

// Progress here need only never fall and never pass the total; the last report must reach the
// total.
TEST(ImportXls, ReportsProgressUpToTheTotalAndStopsWhenTheCallbackThrows) {
  std::uint64_t last_done = 0;
  std::uint64_t last_total = 0;
  bool monotonic = true;
  // Records the latest report and clears the flag once done falls below the previous report or
  // rises above the total.
  load_excel(fixture("plain_list.xls"), {.progress = [&](std::uint64_t done, std::uint64_t total) {
               monotonic = monotonic && done >= last_done && done <= total;
               last_done = done;
               last_total = total;
             }});
  EXPECT_TRUE(monotonic);
  EXPECT_GT(last_total, 0u);
  EXPECT_EQ(last_done, last_total);
  // A callback that throws on its first call stops the load, and Cancelled reaches the caller
  // unchanged.
  EXPECT_THROW(load_excel(fixture("plain_list.xls"),
                          {.progress = [](std::uint64_t, std::uint64_t) { throw Cancelled(); }}),
               Cancelled);
}

}  // namespace
}  // namespace tarivo
