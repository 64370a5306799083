// The workbook writer: what it writes, read back with the project's own reader, and how it fails
// without harming the file at the target.
#include "core/xlsx/writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/error.h"
#include "core/import.h"
#include "core/xlsx/reader.h"
#include "tests/support/temp_dir.h"

namespace tarivo {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

using ::tarivo::testing::TempDir;

// Every row of the first worksheet as three cells, A to C; an absent cell is missing.
std::vector<std::vector<CellValue>> read_back(const std::filesystem::path& path) {
  // Each row is widened to three cells, so an absent cell stays a default CellValue. That is what
  // the blank-rate case compares against.
  std::vector<std::vector<CellValue>> rows;
  read_first_worksheet(path, [&](const SheetRow& row) {
    std::vector<CellValue> cells(3);
    for (const SheetCell& cell : row.cells) {
      // A cell beyond column C fails the test but is dropped, so the indexing of `cells` stays in
      // range.
      EXPECT_LT(cell.column, 3u) << "a cell outside columns A to C";
      if (cell.column < 3) cells[cell.column] = cell.value;
    }
    rows.push_back(std::move(cells));
  });
  return rows;
}

// The whole file as raw bytes, used to prove that a failed export left the old file untouched.
std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// The exact message save_excel throws: the path in double quotes, then the reason and a full stop.
std::string failure(const std::filesystem::path& path, const std::string& reason) {
  return "Couldn't write \"" + path.string() + "\": " + reason + ".";
}

// The result is one header row plus one row per table row, so `back` holds the number of cases + 1
// rows.
TEST(SaveExcel, WritesAHeaderAndOneRowOfTextCellsPerTableRow) {
  struct Case {
    const char* name;
    HsnRow row;
    CellValue rate_cell;
  };
  // The last field of HsnRow is the row number that errors name, as the test for overlong text
  // shows with "row 7".
  const Case cases[] = {
      {"leading zero kept, stored lower case", {"0401", "live horses", "18%", 0}, "18%"},
      {"eight-digit code stays text", {"84713010", "portable computers", "18", 1}, "18"},
      {"nan rate is text", {"0402", "nan", "nan", 2}, "nan"},
      {"empty rate is a blank cell", {"0403", "buttermilk", "", 3}, CellValue()},
      {"markup characters", {"0404", "a < b & c > \"d\" 'e'", "5%", 4}, "5%"},
      {"non-ASCII text", {"0405", "crème brûlée, 牛奶 – ß", "12%", 5}, "12%"},
  };
  std::vector<HsnRow> rows;
  for (const Case& c : cases) rows.push_back(c.row);
  TempDir temp;
  save_excel(HsnTable(rows), temp / "out.xlsx");

  const auto back = read_back(temp / "out.xlsx");
  ASSERT_EQ(back.size(), std::size(cases) + 1);
  EXPECT_EQ(back[0], (std::vector<CellValue>{"HSN", "Description", "Rate"}));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(back[i + 1][0], CellValue(cases[i].row.hsn));
    EXPECT_EQ(back[i + 1][1], CellValue(cases[i].row.description));
    EXPECT_EQ(back[i + 1][2], cases[i].rate_cell);
  }
  // A listing with only "out.xlsx" in it shows that no working file was left beside the target.
  EXPECT_EQ(temp.names(), std::vector<std::string>{"out.xlsx"}) << "no temporary file left";
}

TEST(SaveExcel, TextComesBackExactlyWhateverCharactersItHolds) {
  struct Case {
    const char* proves;
    std::string text;
  };
  const Case cases[] = {
      {"a literal escape is not decoded", "a_x0041_b"},
      {"an escaped underscore stays literal", "_x005f_ok"},
      {"control characters", "bell \x07 and unit separator \x1f"},
      {"NUL", std::string("nul \0 inside", 12)},
      {"U+FFFF, which XML cannot hold", "milk \xEF\xBF\xBF tin"},
      {"U+FFFE alone", "\xEF\xBF\xBE"},
      {"underscores that start no escape", "_x12_ and _xZZZZ_ and _x0041"},
  };
  std::vector<HsnRow> rows;
  // The same text goes into both description and rate, so both columns are checked for exact round
  // trips.
  for (const Case& c : cases) rows.push_back({"0401", c.text, c.text, rows.size()});
  TempDir temp;
  save_excel(HsnTable(rows), temp / "out.xlsx");

  const auto back = read_back(temp / "out.xlsx");
  ASSERT_EQ(back.size(), std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].proves);
    EXPECT_EQ(back[i + 1][1], CellValue(cases[i].text));
    EXPECT_EQ(back[i + 1][2], CellValue(cases[i].text));
  }
}

TEST(SaveExcel, WritesThroughALinkAndUnderTheLongestName) {
  TempDir temp;
  std::ofstream(temp / "real.xlsx") << "old";
  std::filesystem::create_symlink("real.xlsx", temp / "link.xlsx");
  // 250 characters plus ".xlsx" make 255 bytes.
  const std::string longest = std::string(250, 'n') + ".xlsx";  // 255 bytes, the most a name holds
  const HsnTable table({{"0401", "live horses", "18%", 0}});

  save_excel(table, temp / "link.xlsx");
  save_excel(table, temp / longest);

  // The link is still a link after the export, and the workbook was written into real.xlsx behind
  // it.
  EXPECT_TRUE(std::filesystem::is_symlink(temp / "link.xlsx"));
  EXPECT_EQ(read_back(temp / "real.xlsx").size(), 2u);
  EXPECT_EQ(read_back(temp / longest).size(), 2u);
  EXPECT_EQ(temp.names(), (std::vector<std::string>{"link.xlsx", longest, "real.xlsx"}));
}

TEST(SaveExcel, AFileTheUserMayNotWriteIsRefusedAndKept) {
  TempDir temp;
  // The folder is opened to everyone so that the unprivileged child could create files in it. The
  // refusal must then come from the target's 0444 mode alone.
  std::filesystem::permissions(temp.path(), std::filesystem::perms::all);
  const std::filesystem::path target = temp / "read-only.xlsx";
  std::ofstream(target) << "old";
  std::filesystem::permissions(target, std::filesystem::perms(0444));

  // Root may write any file, so the export runs in a child without that right.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // When run as root, the child switches to group and user 65534 first, and exits with 2 if it
    // cannot.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    try {
      save_excel(HsnTable({{"0401", "live horses", "18%", 0}}), target);
    } catch (const Error& error) {
      ::_exit(error.what() == failure(target, std::strerror(EACCES)) ? 0 : 3);
    }
    ::_exit(4);
  }
  // The exit code carries the child's result back; the code meanings are listed in the message
  // below.
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: could not drop root, 3: another message, 4: written";
  EXPECT_EQ(contents(target), "old");
  EXPECT_EQ(temp.names(), std::vector<std::string>{"read-only.xlsx"});
}

// load_excel reads back what save_excel wrote, and HSN code, description and rate all match for
// each row.
TEST(SaveExcel, ImportOfTheExportGivesTheTableBack) {
  const HsnTable table(
      {{"0401", "live horses", "18%", 4}, {"847130", "portable computers", "5%", 9}});
  TempDir temp;
  save_excel(table, temp / "out.xlsx");
  const HsnTable loaded = load_excel(temp / "out.xlsx");
  ASSERT_EQ(loaded.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(loaded[i].hsn, table[i].hsn);
    EXPECT_EQ(loaded[i].description, table[i].description);
    EXPECT_EQ(loaded[i].rate, table[i].rate);
  }
}

TEST(SaveExcel, EmptyTableGivesTheHeaderAlone) {
  TempDir temp;
  save_excel(HsnTable(), temp / "out.xlsx");
  EXPECT_EQ(read_back(temp / "out.xlsx"),
            (std::vector<std::vector<CellValue>>{{"HSN", "Description", "Rate"}}));
}

// Replacing the file keeps its 0640 mode instead of using a new file's default.
TEST(SaveExcel, ReplacesAnExistingFileAndKeepsItsMode) {
  TempDir temp;
  std::ofstream(temp / "out.xlsx") << "old";
  std::filesystem::permissions(temp / "out.xlsx", std::filesystem::perms(0640));
  save_excel(HsnTable({{"0401", "live horses", "18%", 0}}), temp / "out.xlsx");
  EXPECT_EQ(read_back(temp / "out.xlsx").size(), 2u);
  EXPECT_EQ(std::filesystem::status(temp / "out.xlsx").permissions(), std::filesystem::perms(0640));
}

// The expected 0644 is 0666 with the group and other write bits cleared by the mask 022. The old
// mask is restored at once so later tests are unaffected.
TEST(SaveExcel, NewFileGetsTheModeTheUmaskAllows) {
  TempDir temp;
  const mode_t old_mask = ::umask(022);
  save_excel(HsnTable({{"0401", "live horses", "18%", 0}}), temp / "out.xlsx");
  ::umask(old_mask);
  EXPECT_EQ(std::filesystem::status(temp / "out.xlsx").permissions(), std::filesystem::perms(0644));
}

// The error carries the system's text for EISDIR or ENOENT. The folder and its contents must
// survive, and no working file may be left behind.
TEST(SaveExcel, FailuresNameThePathAndTheSystemsReason) {
  TempDir temp;
  std::filesystem::create_directories(temp / "folder" / "inside");
  const struct Case {
    const char* name;
    std::filesystem::path target;
    std::string reason;
  } cases[] = {
      {"target is a folder", temp / "folder", std::strerror(EISDIR)},
      {"folder is missing", temp / "missing" / "out.xlsx", std::strerror(ENOENT)},
  };
  const HsnTable table({{"0401", "live horses", "18%", 0}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT([&] { save_excel(table, c.target); },
                ThrowsMessage<Error>(StrEq(failure(c.target, c.reason))));
  }
  EXPECT_TRUE(std::filesystem::is_directory(temp / "folder" / "inside"));
  EXPECT_EQ(temp.names(), std::vector<std::string>{"folder"}) << "no temporary file left";
}

// 32,768 is one character more than the 32,767 a cell takes.
TEST(SaveExcel, TextLongerThanACellTakesFailsAndKeepsTheOldFile) {
  TempDir temp;
  std::ofstream(temp / "out.xlsx") << "old";
  const HsnTable table({{"0401", std::string(32'768, 'a'), "18%", 7}});
  EXPECT_THAT([&] { save_excel(table, temp / "out.xlsx"); },
              ThrowsMessage<Error>(StrEq(
                  failure(temp / "out.xlsx",
                          "row 7 holds a text longer than the 32767 characters a cell can take"))));
  EXPECT_EQ(contents(temp / "out.xlsx"), "old");
  EXPECT_EQ(temp.names(), std::vector<std::string>{"out.xlsx"});
}

TEST(SaveExcel, AWriteThatFailsHalfwayKeepsTheOldFile) {
  // A file size limit makes the write fail after it has begun, whatever the user's rights are.
  TempDir temp;
  // The old file of 10,000 bytes is larger than the size limit, so the comparison at the end
  // proves it was not truncated.
  const std::string old(10'000, 'o');
  std::ofstream(temp / "out.xlsx") << old;
  // The rows' texts live here; the table copies them.
  std::vector<std::string> texts;
  // 5,000 rows of eight-digit codes from 10000000 up make far more than 4,096 bytes, so the write
  // fails partway.
  for (std::size_t i = 0; i < 5'000; ++i) {
    texts.push_back(std::to_string(10'000'000 + i));
    texts.push_back("description " + std::to_string(i));
  }
  std::vector<HsnRow> rows;
  for (std::size_t i = 0; i < 5'000; ++i)
    rows.push_back({texts[2 * i], texts[2 * i + 1], "18%", i});
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // SIGXFSZ is ignored so that passing the limit makes the write fail with EFBIG instead of ending
  // the test process.
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 4'096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string message;
  try {
    save_excel(HsnTable(rows), temp / "out.xlsx");
  } catch (const Error& error) {
    message = error.what();
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);

  EXPECT_EQ(message, failure(temp / "out.xlsx", std::strerror(EFBIG)));
  EXPECT_EQ(contents(temp / "out.xlsx"), old);
  EXPECT_EQ(temp.names(), std::vector<std::string>{"out.xlsx"}) << "no temporary file left";
}

}  // namespace
}  // namespace tarivo
