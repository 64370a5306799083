// Reads every workbook of the shared corpus of real .xls files (xz-compressed, unpacked here in
// memory): none crashes or hangs, each loads or is refused with one of the reader's messages, and
// the cells of the files that other readers read and this one once did not are pinned.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <lzma.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/spreadsheet/cell_ref.h"
#include "core/spreadsheet/messages.h"
#include "core/spreadsheet/reader.h"
#include "tests/support/test_data.h"

namespace tarivo {
namespace {

// Every message a read may end with; "{}" stands for any detail.
constexpr std::string_view MESSAGES[] = {
    PASSWORD_PROTECTED_MESSAGE,  DAMAGED_COMPOUND_FILE_MESSAGE,
    NO_WORKBOOK_STREAM_MESSAGE,  DAMAGED_RECORDS_MESSAGE,
    UNSUPPORTED_BIFF_MESSAGE,    OLD_WORKSHEET_MESSAGE,
    CHART_ONLY_MESSAGE,          UNKNOWN_CODE_PAGE_MESSAGE,
    XLS_TOO_LARGE_MESSAGE,       NOT_A_ZIP_MESSAGE,
    NO_WORKSHEET_MESSAGE,        INVALID_VALUE_MESSAGE,
    NUMBER_TOO_LARGE_MESSAGE,    CELL_TOO_LONG_MESSAGE,
    SHARED_STRING_INDEX_MESSAGE, INVALID_ENCODED_TEXT_MESSAGE,
};

// Whether `message` is `pattern` with each "{}" filled in.
bool fills(std::string_view message, std::string_view pattern) {
  std::size_t at = 0;
  bool first = true;
  while (true) {
    const std::size_t hole = pattern.find("{}");
    const std::string_view piece = pattern.substr(0, hole);
    const std::size_t found =
        first ? (message.starts_with(piece) ? 0 : std::string_view::npos) : message.find(piece, at);
    if (found == std::string_view::npos) return false;
    at = found + piece.size();
    if (hole == std::string_view::npos) return at == message.size() || message.ends_with(piece);
    pattern.remove_prefix(hole + 2);
    first = false;
  }
}

// The file at `path`, unpacked from xz.
std::string unpack(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string packed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  lzma_stream stream = LZMA_STREAM_INIT;
  EXPECT_EQ(lzma_stream_decoder(&stream, UINT64_MAX, 0), LZMA_OK);
  stream.next_in = reinterpret_cast<const std::uint8_t*>(packed.data());
  stream.avail_in = packed.size();
  std::string out;
  std::uint8_t chunk[64 * 1024];
  lzma_ret ret = LZMA_OK;
  while (ret == LZMA_OK) {
    stream.next_out = chunk;
    stream.avail_out = sizeof chunk;
    ret = lzma_code(&stream, LZMA_FINISH);
    out.append(reinterpret_cast<const char*>(chunk), sizeof chunk - stream.avail_out);
  }
  lzma_end(&stream);
  EXPECT_EQ(ret, LZMA_STREAM_END) << path;
  return out;
}

struct Outcome {
  std::size_t cells = 0;
  std::map<std::string, std::string> values;
  std::string message;
};

Outcome read(const std::string& bytes) {
  Outcome outcome;
  try {
    read_first_worksheet_from_memory(std::as_bytes(std::span(bytes.data(), bytes.size())),
                                     [&](const SheetRow& row) {
                                       for (const SheetCell& cell : row.cells) {
                                         ++outcome.cells;
                                         outcome.values[cell_name(cell.column, row.index)] =
                                             text_form(cell.value);
                                       }
                                     },
                                     {});
  } catch (const Error& error) {
    outcome.message = error.what();
  }
  return outcome;
}

std::filesystem::path corpus() { return test_support::shared_data("xls-corpus"); }

// The files the MANIFEST lists, by their path in the corpus without ".xz".
std::vector<std::string> listed_files() {
  std::ifstream manifest(corpus() / "MANIFEST.tsv");
  std::vector<std::string> files;
  std::string line;
  std::getline(manifest, line);  // the header
  while (std::getline(manifest, line)) {
    if (!line.empty()) files.push_back(line.substr(0, line.find('\t')));
  }
  return files;
}

TEST(XlsCorpus, EveryFileLoadsOrIsRefusedWithOneOfTheReadersMessages) {
  TARIVO_SKIP_IF_ABSENT(corpus());
  const std::vector<std::string> files = listed_files();
  ASSERT_GT(files.size(), 700u);
  std::size_t loaded = 0;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const Outcome outcome = read(unpack(corpus() / (file + ".xz")));
    if (outcome.message.empty()) {
      ++loaded;
      continue;
    }
    bool known = false;
    for (std::string_view pattern : MESSAGES) known = known || fills(outcome.message, pattern);
    EXPECT_TRUE(known) << outcome.message;
  }
  EXPECT_GT(loaded, 600u);
}

TEST(XlsCorpus, ReadsTheCellsOfFilesThatOtherReadersRead) {
  TARIVO_SKIP_IF_ABSENT(corpus());
  const std::string chart_only(CHART_ONLY_MESSAGE);
  const std::string old_worksheet(OLD_WORKSHEET_MESSAGE);
  const std::string password(PASSWORD_PROTECTED_MESSAGE);
  struct Case {
    const char* file;
    std::size_t cells;
    std::map<std::string, std::string> values;
    std::string message;
  };
  const Case cases[] = {
      // Crystal Reports puts empty records of type 0 among a sheet's first records.
      {"poi/BOOK_in_capitals.xls",
       56,
       {{"A1", "301. Exposures by Counterparty and Agreement Detail"}},
       ""},
      {"edr/Test_git_issue_609.xls", 193, {{"A2", "Data di stampa:"}}, ""},
      // The root's "Book", not the "Workbook" of an embedded object.
      {"edr/Test_git_issue_411.xls", 305, {}, ""},
      // FORMULA records under 0x0406; C4 a date of the 1904 system.
      {"poi/WrongFormulaRecordType.xls",
       12,
       {{"A4", "3"}, {"B4", "2"}, {"C4", "2009-01-02 00:00:00"}},
       ""},
      // Built-in format 56, a Japanese date format.
      {"poi/12561-1.xls", 0, {{"L44", "2002-07-01 00:00:00"}}, ""},
      // One FORMAT record damaged; an empty LABEL without its option byte.
      {"poi/61045_govdocs1_626534.xls", 232, {}, ""},
      {"edr/Test_git_issue_392_oob.xls", 71, {{"A1", ""}}, ""},
      // Encrypted with the default password.
      {"edr/TestExcel_2040.xls", 6, {{"A1", "Name"}}, ""},
      {"edr/protectedsheet-xxx.xls", 2, {{"A1", "x"}}, ""},
      {"poi/50833.xls", 1, {{"A1", "test cell value"}}, ""},
      {"calamine/issue_385.xls", 0, {}, ""},
      // Encrypted with a password of the user's.
      {"poi/password.xls", 0, {}, password},
      {"edr/Test_git_issue_242_std_rc4_pwd_password.xls", 0, {}, password},
      {"poi/64130.xls", 0, {}, chart_only},
      {"edr/as3xls_BIFF2.xls", 0, {}, old_worksheet},
      {"edr/as3xls_BIFF3.xls", 0, {}, old_worksheet},
      {"edr/as3xls_BIFF4.xls", 0, {}, old_worksheet},
      {"xlrd/biff4_no_format_no_window2.xls", 0, {}, old_worksheet},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Outcome outcome = read(unpack(corpus() / (std::string(c.file) + ".xz")));
    EXPECT_EQ(outcome.message, c.message);
    if (c.cells > 0 || !c.message.empty()) {
      EXPECT_EQ(outcome.cells, c.cells);
    }
    for (const auto& [name, value] : c.values) {
      ASSERT_TRUE(outcome.values.contains(name)) << name;
      EXPECT_EQ(outcome.values.at(name), value) << name;
    }
  }
}

}  // namespace
}  // namespace tarivo
