// The catalogue's export: what it writes, read back with the project's own reader and import,
// and how it fails without harming the file at the target.
#include "core/export.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "bench/catalogue_generator.h"
#include "core/error.h"
#include "core/import.h"
#include "core/platform/paths.h"
#include "core/platform/replace_file_seam.h"
#include "core/progress.h"
#include "core/spreadsheet/reader.h"
#include "core/spreadsheet/xlsx/writer.h"
#include "core/spreadsheet/xlsx/writer_seam.h"
#include "core/text_rules.h"
#include "tests/support/awkward_texts.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"

#ifdef _WIN32
#include <windows.h>

#include "tests/support/held_open.h"
#else
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace tarivo {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

using ::tarivo::test_support::awkward_texts;
using ::tarivo::test_support::TempDir;

// Every row of the first worksheet as three cells, A to C; an absent cell is missing.
std::vector<std::vector<CellValue>> read_back(const std::filesystem::path& path) {
  std::vector<std::vector<CellValue>> rows;
  read_first_worksheet(path, [&](const SheetRow& row) {
    // Each row starts as three missing cells, so a cell absent from the file compares equal to
    // CellValue{}.
    std::vector<CellValue> cells(3);
    for (const SheetCell& cell : row.cells) {
      // The expectation reports a stray column, and the guard on the next line keeps it from
      // writing past the vector.
      EXPECT_LT(cell.column, 3u) << "a cell outside columns A to C";
      if (cell.column < 3) cells[cell.column] = cell.value;
    }
    rows.push_back(std::move(cells));
  });
  return rows;
}

std::string contents(const std::filesystem::path& path) {
  // Binary mode reads the bytes unchanged, so a comparison with the old contents proves the file
  // was not touched.
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

std::string failure(const std::filesystem::path& path, const std::string& reason) {
  // The reason carries no full stop of its own; this adds the only one.
  return "Couldn't write \"" + path.string() + "\": " + reason + ".";
}

// Every cell is written as text: the code keeps its leading zero, "84713010" stays text rather
// than becoming a number, and "nan" and "" rates stay text cells. The fourth HsnRow field is the
// row's number, which error messages quote.
TEST(SaveExcel, WritesAHeaderAndOneRowOfTextCellsPerTableRow) {
  struct Case {
    const char* name;
    HsnRow row;
    CellValue rate_cell;
  };
  const Case cases[] = {
      {"leading zero kept, stored lower case", {"0401", "live horses", "18%", 0}, "18%"},
      {"eight-digit code stays text", {"84713010", "portable computers", "18", 1}, "18"},
      {"nan rate is text", {"0402", "nan", "nan", 2}, "nan"},
      {"empty rate is a text cell of empty text", {"0403", "buttermilk", "", 3}, ""},
      {"markup characters", {"0404", "a < b & c > \"d\" 'e'", "5%", 4}, "5%"},
      {"non-ASCII text", {"0405", "crème brûlée, 牛奶 – ß", "12%", 5}, "12%"},
  };
  std::vector<HsnRow> rows;
  for (const Case& c : cases) rows.push_back(c.row);
  TempDir temp;
  save_excel(HsnTable(rows), temp / "out.xlsx");

  const auto back = read_back(temp / "out.xlsx");
  // One row more than the cases, for the header.
  ASSERT_EQ(back.size(), std::size(cases) + 1);
  EXPECT_EQ(back[0], (std::vector<CellValue>{"HSN", "Description", "Rate"}));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(back[i + 1][0], CellValue(cases[i].row.hsn));
    EXPECT_EQ(back[i + 1][1], CellValue(cases[i].row.description));
    EXPECT_EQ(back[i + 1][2], cases[i].rate_cell);
  }
  // Only the target remains, so whatever temporary file the export used was renamed or removed.
  EXPECT_EQ(temp.names(), std::vector<std::string>{"out.xlsx"}) << "no temporary file left";
}

// Characters XML cannot hold, and texts that look like _xHHHH_ escapes, must come back byte for
// byte in both the description and the rate.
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
  // The same text goes into both text columns, and each row is numbered by its position.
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

// The table of awkward texts in the form import gives them: a valid code, a lower-case
// description, every text normalized.
HsnTable awkward_table() {
  // The rows' texts live here; the table copies them.
  std::vector<std::string> texts;
  // Each awkward text yields a pair, the lower-cased normal form for the description and the plain
  // normal form for the rate. The loop below takes them two at a time, so row i comes from awkward
  // text i.
  for (const std::string& text : awkward_texts()) {
    texts.push_back(to_lower(normalize_text(CellValue(text))));
    texts.push_back(normalize_text(CellValue(text)));
  }
  std::vector<HsnRow> rows;
  for (std::size_t i = 0; i < texts.size(); i += 2)
    rows.push_back({"0401", texts[i], texts[i + 1], 0});
  return HsnTable::numbered(rows);
}

// The table numbered afresh, as import numbers the rows it reads.
HsnTable renumbered(const HsnTable& table) {
  // The rows are copied out and numbered again, which gives what import is expected to return.
  return HsnTable::numbered(std::vector<HsnRow>(table.begin(), table.end()));
}

// Checks the round trip through the file at `file`: importing the export of `table` gives
// `table` again, row for row, numbered afresh.
void expect_import_of_export_gives_back(const HsnTable& table, const std::filesystem::path& file) {
  // An empty table would make the round trip prove nothing.
  ASSERT_GT(table.size(), 0u);
  save_excel(table, file);
  const HsnTable loaded = load_excel(file);
  const HsnTable expected = renumbered(table);
  ASSERT_EQ(loaded.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // ASSERT stops at the first differing row, so one shifted row does not report every later one.
    ASSERT_EQ(loaded[i], expected[i]) << "row " << i;
  }
}

void expect_import_of_export_gives_back(const HsnTable& table) {
  // A fresh temporary folder for each call, so cases never see each other's files.
  TempDir temp;
  expect_import_of_export_gives_back(table, temp / "out.xlsx");
}

TEST(SaveExcel, ImportOfTheExportGivesTheTableBack) {
  struct Case {
    const char* name;
    HsnTable table;
  };
  // The search result carries row numbers 4 and 9; import numbers rows afresh, so the check
  // compares against the renumbered table.
  const Case cases[] = {
      {"a search result, numbered afresh",
       HsnTable({{"0401", "live horses", "18%", 4}, {"847130", "portable computers", "", 9}})},
      {"the generated catalogue of 20000 rows", generate_catalogue(20'000)},
      {"awkward texts", awkward_table()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_import_of_export_gives_back(c.table);
  }
}

TEST(SaveExcel, ImportOfTheExportOfEachOfficialListGivesItBack) {
  // Each official list is imported, exported and imported again, and must match its first import
  // row for row.
  for (const char* list : {"hsn/HSN_SAC.2021-05.xlsx", "hsn/HSN_SAC.2023-06.xlsx"}) {
    SCOPED_TRACE(list);
    const std::filesystem::path path = test_support::shared_data(list);
    TARIVO_SKIP_IF_ABSENT(path);
    expect_import_of_export_gives_back(load_excel(path));
  }
}

TEST(SaveExcel, ExportsToAndImportsFromAFolderAndFileNamedInHindi) {
  TempDir temp;
  // On Windows only the wide calls reach these names.
  const std::filesystem::path folder = temp.path() / u8"बिल";
  const std::filesystem::path file = folder / u8"सूची.xlsx";
  std::filesystem::create_directory(folder);

  expect_import_of_export_gives_back(HsnTable({{"0401", "दूध और मलाई", "5%", 0}}), file);

  // Names are compared as UTF-16, which holds the Hindi characters whatever the narrow encoding
  // is.
  std::vector<std::u16string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().u16string());
  }
  EXPECT_EQ(names, std::vector<std::u16string>{u"सूची.xlsx"}) << "no temporary file left";
  // Naming the file with UTF-16 literals reaches the same path as the UTF-8 one.
  EXPECT_EQ(temp.path() / u"बिल" / u"सूची.xlsx", file);

  // The message names the path in UTF-8, whatever the system's code page.
  const std::string separator(1, static_cast<char>(std::filesystem::path::preferred_separator));
  // The subfolder does not exist, so the export fails with ENOENT; the expected message spells
  // every part of the path in UTF-8.
  const std::filesystem::path missing = folder / u8"नया" / u8"सूची.xlsx";
  EXPECT_THAT([&] { save_excel(HsnTable(), missing); },
              ThrowsMessage<Error>(StrEq("Couldn't write \"" + platform::utf8_path(temp.path()) +
                                         separator + "बिल" + separator + "नया" + separator +
                                         "सूची.xlsx\": " + std::strerror(ENOENT) + ".")));
}

TEST(SaveExcel, ExportsToAPathOfThreeHundredCharacters) {
  // Past Windows' old limit of 260 characters, which the program's manifest (longPathAware) lifts
  // where the system allows long paths; the test programs carry the same manifest.
  TempDir temp;
  std::filesystem::path folder = temp.path();
  while (folder.native().size() < 240) folder /= std::string(40, 'd');
  std::filesystem::create_directories(folder);
  // The remainder is taken up by the file name, less one for the separator. With a folder of 276
  // characters, left is 23: eighteen 'f's and ".xlsx" bring the path to exactly 300.
  const std::size_t left = 300 - folder.native().size() - 1;
  const std::filesystem::path file = folder / (std::string(left - 5, 'f') + ".xlsx");
  ASSERT_EQ(file.native().size(), 300u);
  expect_import_of_export_gives_back(HsnTable({{"0401", "milk and cream", "5%", 0}}), file);
  std::vector<std::filesystem::path> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename());
  }
  EXPECT_EQ(names, std::vector<std::filesystem::path>{file.filename()}) << "no temporary file left";
}

TEST(SaveExcel, AwkwardTextsStayAwkwardThroughImportsRules) {
  // Guards the round trip above against rules that would wash the awkward parts away.
  const HsnTable table = awkward_table();
  const std::vector<std::string> texts = awkward_texts();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(i);
    // awkward_table makes one row per awkward text in order, so table[i] belongs to texts[i]; an
    // empty text must stay "", not become "nan".
    if (texts[i].empty()) {
      EXPECT_EQ(table[i].rate, "") << "an empty text is no missing cell";
    } else if (texts[i].find_first_of("\t\n\r\x1c\x1d\x1e\x1f") == std::string::npos) {
      // Whitespace aside, import keeps every awkward character.
      EXPECT_EQ(table[i].rate, texts[i]);
    }
  }
}

// Length is counted in UTF-16 units, not bytes, and not in characters after XML escaping. 16383
// astral characters take 32766 units, and one "a" makes 32767, which fits. 16384 astral characters
// take 32768, one too many.
TEST(SaveExcel, CountsCharactersAsASpreadsheetProgramDoes) {
  struct Case {
    const char* name;
    std::string text;
    bool fits;
  };
  std::string astral_32767, astral_32768;
  for (int i = 0; i < 16'383; ++i) astral_32767 += "\U0001F95B";
  astral_32768 = astral_32767 + "\U0001F95B";
  astral_32767 += "a";
  std::string accented;
  for (int i = 0; i < 32'767; ++i) accented += "\xC3\xA9";
  // The first case is 32760 'b's plus the seven characters of "_x0041_", so 32767 in all, though
  // writing it needs an escape.
  const Case cases[] = {
      {"32767 characters holding an escape-like text", std::string(32'760, 'b') + "_x0041_", true},
      {"32767 characters that escape to more bytes", std::string(32'767, '&'), true},
      {"32767 characters of two bytes each", accented, true},
      {"16383 astral characters and one more, 32767 units", astral_32767, true},
      {"16384 astral characters, 32768 units", astral_32768, false},
      {"32768 characters", std::string(32'768, 'a'), false},
  };
  // One folder serves every case; each fitting case overwrites out.xlsx.
  TempDir temp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HsnTable table({{"0401", c.text, "18%", 7}});
    if (c.fits) {
      save_excel(table, temp / "out.xlsx");
      // Row 1 is the first data row after the header, and column 1 is the description.
      EXPECT_EQ(read_back(temp / "out.xlsx").at(1).at(1), CellValue(c.text));
    } else {
      // The 7 in the message is the row's own number from its fourth field, not its position in
      // the table.
      EXPECT_THAT([&] { save_excel(table, temp / "out.xlsx"); },
                  ThrowsMessage<Error>(StrEq(failure(
                      temp / "out.xlsx",
                      "row 7 holds a text longer than the 32767 characters a cell can take"))));
    }
  }
}

// write_failed_message adds the single full stop. A reason that ended in one of its own would give
// "..", which the third check catches.
TEST(WriteFailedMessage, EveryRefusalOfAnExportEndsInOneFullStop) {
  // The writer's own reasons, the system's and libzip's are checked with the writer.
  const std::vector<std::string> reasons = {
      fill_message(TOO_MANY_ROWS_REASON, {"1048576"}),
      fill_message(TEXT_TOO_LONG_REASON, {"7"}),
      std::string(FOLDER_NOT_WRITABLE_REASON),
  };
  for (const std::string& reason : reasons) {
    SCOPED_TRACE(reason);
    const std::string message = write_failed_message("/home/me/milk.xlsx", reason);
    EXPECT_TRUE(message.starts_with("Couldn't write \"/home/me/milk.xlsx\": "));
    EXPECT_TRUE(message.ends_with(".")) << message;
    EXPECT_FALSE(message.ends_with("..")) << message;
  }
}

// 1048576 data rows and the header make one row more than a worksheet holds. The refusal comes
// before any writing, so the old file keeps "old" and no temporary file appears.
TEST(SaveExcel, RefusesMoreRowsThanAWorksheetHoldsBeforeWriting) {
  TempDir temp;
  std::ofstream(temp / "out.xlsx") << "old";
  const HsnTable table(std::vector<HsnRow>(1'048'576, HsnRow{"0401", "milk", "5%", 0}));
  EXPECT_THAT([&] { save_excel(table, temp / "out.xlsx"); },
              ThrowsMessage<Error>(StrEq(failure(
                  temp / "out.xlsx",
                  "a worksheet holds at most 1048576 rows, the header and 1048575 rows of data, "
                  "and 1048576 rows were to be exported"))));
  EXPECT_EQ(contents(temp / "out.xlsx"), "old");
  EXPECT_EQ(temp.names(), std::vector<std::string>{"out.xlsx"});
}

HsnTable table_of_rows(std::size_t count) {
  TableBuilder builder;
  // The rate text is added once and shared by every row.
  const TextRef rate = builder.add_text("18%");
  for (std::size_t i = 0; i < count; ++i) {
    // Codes run from 10000000, so each is a distinct eight-digit text.
    builder.add_row(builder.add_text(std::to_string(10'000'000 + i)),
                    builder.add_text("description " + std::to_string(i)), rate);
  }
  return std::move(builder).finish();
}

TEST(SaveExcel, ReportsProgressInRowsAboutEveryTenThousand) {
  const HsnTable table = table_of_rows(30'000);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
  TempDir temp;
  save_excel(table, temp / "out.xlsx",
             [&](std::uint64_t done, std::uint64_t total) { calls.emplace_back(done, total); });
  // At least one measuring call, at least three writing calls and a final call are needed, hence
  // six.
  ASSERT_GE(calls.size(), 6u);
  // The measuring pass reports first, with no row written yet, from its very start.
  EXPECT_EQ(calls.front(), std::make_pair(std::uint64_t{0}, std::uint64_t{30'000}));
  std::uint64_t before = 0;
  std::size_t writing = 0;
  // The total never changes, done never falls, and it never jumps by more than 10000 rows.
  for (const auto& [done, total] : calls) {
    EXPECT_EQ(total, 30'000u);
    EXPECT_GE(done, before);
    EXPECT_LE(done - before, 10'000u);
    // The 30000 rows need at least three steps of at most 10000 while writing, each with done
    // above zero.
    writing += done > 0;
    before = done;
  }
  EXPECT_GE(writing, 3u);
  // The last report shows every row written.
  EXPECT_EQ(calls.back().first, 30'000u);
}

TEST(SaveExcel, ALongMeasureOfOneSharedTextReportsOftenAndCanBeCancelled) {
  // Many rows sharing one 30,000-character description: measured once, and the pass reports
  // from its start, so a Cancel stops it before any file is made.
  TableBuilder builder;
  const TextRef description = builder.add_text(std::string(30'000, 'd'));
  const TextRef rate = builder.add_text("18%");
  // The codes repeat every 1000 rows, but the description is one shared text, so measuring it once
  // still leaves 200000 rows to pass over.
  constexpr std::size_t ROWS = 200'000;
  for (std::size_t i = 0; i < ROWS; ++i) {
    builder.add_row(builder.add_text(std::to_string(10'000'000 + i % 1000)), description, rate);
  }
  const HsnTable table = std::move(builder).finish();
  TempDir temp;
  std::size_t calls = 0;
  EXPECT_THROW(save_excel(table, temp / "out.xlsx",
                          [&](std::uint64_t done, std::uint64_t total) {
                            // Every call comes while done is still 0, that is, from the measuring
                            // pass, before any row is written.
                            EXPECT_EQ(done, 0u);
                            EXPECT_EQ(total, ROWS);
                            // The third call throws, so the export must stop at once; calls
                            // staying at exactly 3 proves no further report ran.
                            if (++calls == 3) throw Cancelled();
                          }),
               Cancelled);
  EXPECT_EQ(calls, 3u);
  // Cancelled during measuring leaves no file at all, temporary or final.
  EXPECT_TRUE(temp.names().empty());
}

// A way to stop the export from its progress callback, and the type and text the caller must see.
// A different type or text means the exception was changed on its way out.
struct Stop {
  const char* name;
  std::function<void()> raise;
  std::string caught;  // the type caught and its text
};

TEST(SaveExcel, WhatTheProgressCallbackThrowsStopsTheExportAndKeepsTheOldFile) {
  const HsnTable table = table_of_rows(30'000);
  const Stop stops[] = {
      {"cancelled", [] { throw Cancelled(); }, "Cancelled: Cancelled."},
      {"another error", [] { throw std::runtime_error("the window closed"); },
       "runtime_error: the window closed"},
  };
  for (const Stop& stop : stops) {
    SCOPED_TRACE(stop.name);
    TempDir temp;
    const std::string old(10'000, 'o');
    // The old file is larger than the row writing has reached at the point of stopping, so a
    // partly replaced file would show.
    std::ofstream(temp / "out.xlsx") << old;
    std::uint64_t last_done = 0;
    std::string caught;
    try {
      save_excel(table, temp / "out.xlsx", [&](std::uint64_t done, std::uint64_t) {
        last_done = done;
        // Raising at 20000 or more stops the export during writing, after the measuring pass.
        if (done >= 20'000) stop.raise();
      });
    } catch (const Cancelled& cancelled) {
      caught = std::string("Cancelled: ") + cancelled.what();
    } catch (const Error& error) {
      caught = std::string("Error: ") + error.what();
    } catch (const std::runtime_error& error) {
      caught = std::string("runtime_error: ") + error.what();
    }
    EXPECT_EQ(caught, stop.caught);
    EXPECT_GE(last_done, 20'000u);
    // Below 30000 proves the stop came while writing, not after the last row.
    EXPECT_LT(last_done, 30'000u) << "stopped in the middle";
    EXPECT_EQ(contents(temp / "out.xlsx"), old);
    EXPECT_EQ(temp.names(), std::vector<std::string>{"out.xlsx"}) << "no temporary file left";
  }
}

TEST(SaveExcel, EmptyTableGivesTheHeaderAlone) {
  TempDir temp;
  save_excel(HsnTable(), temp / "out.xlsx");
  EXPECT_EQ(read_back(temp / "out.xlsx"),
            (std::vector<std::vector<CellValue>>{{"HSN", "Description", "Rate"}}));
}

TEST(SaveExcel, FailuresNameThePathAndTheSystemsReason) {
  TempDir temp;
  std::filesystem::create_directories(temp / "folder" / "inside");
  std::ofstream(temp / "old.xlsx") << "old";
  const struct Case {
    const char* name;
    std::filesystem::path target;
    std::string reason;
    // Z_OK leaves the real compressor in place; any other status makes deflate return it.
    int deflate_failure = Z_OK;  // what the worksheet's compressor is made to report
  } cases[] = {
      {"target is a folder", temp / "folder", std::strerror(EISDIR)},
      {"folder is missing", temp / "missing" / "out.xlsx", std::strerror(ENOENT)},
      {"compressing fails", temp / "old.xlsx", "compressing the worksheet failed (stream error)",
       Z_STREAM_ERROR},
  };
  const HsnTable table({{"0401", "live horses", "18%", 0}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The optional installs the failing compressor only for its case and removes it at the end of
    // each iteration.
    std::optional<xlsx::ScopedDeflateCalls> failing;
    if (c.deflate_failure != Z_OK) {
      failing.emplace(xlsx::DeflateCalls{
          .deflate = [status = c.deflate_failure](z_stream*, int) { return status; }});
    }
    EXPECT_THAT([&] { save_excel(table, c.target); },
                ThrowsMessage<Error>(StrEq(failure(c.target, c.reason))));
  }
  // After the failures, the folder and its contents are intact and old.xlsx still holds "old".
  EXPECT_TRUE(std::filesystem::is_directory(temp / "folder" / "inside"));
  EXPECT_EQ(contents(temp / "old.xlsx"), "old");
  EXPECT_EQ(temp.names(), (std::vector<std::string>{"folder", "old.xlsx"}))
      << "no temporary file left";
}

TEST(SaveExcel, TextLongerThanACellTakesFailsAndKeepsTheOldFile) {
  TempDir temp;
  std::ofstream(temp / "out.xlsx") << "old";
  // One character past the 32767 a cell can take.
  const std::string longest(32'768, 'a');
  const HsnTable table({{"0401", longest, "18%", 7}});
  EXPECT_THAT([&] { save_excel(table, temp / "out.xlsx"); },
              ThrowsMessage<Error>(StrEq(
                  failure(temp / "out.xlsx",
                          "row 7 holds a text longer than the 32767 characters a cell can take"))));
  EXPECT_EQ(contents(temp / "out.xlsx"), "old");
  EXPECT_EQ(temp.names(), std::vector<std::string>{"out.xlsx"});
}

#ifndef _WIN32
// POSIX only: links, modes, users and limits that Windows or Wine have no counterpart of. Wine
// cannot make symbolic links, and Windows takes no path of 260 characters or more unless the
// program declares itself long-path aware; Windows keeps no modes and has no umask; a
// process there cannot drop an administrator's rights or limit the size of the files it writes.

TEST(SaveExcel, WritesThroughALinkAndUnderTheLongestName) {
  TempDir temp;
  std::ofstream(temp / "real.xlsx") << "old";
  std::filesystem::create_symlink("real.xlsx", temp / "link.xlsx");
  const std::string longest = std::string(250, 'n') + ".xlsx";  // 255 bytes, the most a name holds
  const HsnTable table({{"0401", "live horses", "18%", 0}});

  // Writing through the link must replace the file it leads to and leave the link itself a link.
  save_excel(table, temp / "link.xlsx");
  save_excel(table, temp / longest);

  EXPECT_TRUE(std::filesystem::is_symlink(temp / "link.xlsx"));
  EXPECT_EQ(read_back(temp / "real.xlsx").size(), 2u);
  EXPECT_EQ(read_back(temp / longest).size(), 2u);
  // link.xlsx still leads to real.xlsx, and no temporary file remains beside the three names.
  EXPECT_EQ(temp.names(), (std::vector<std::string>{"link.xlsx", longest, "real.xlsx"}));
}

TEST(SaveExcel, WritesThroughALinkToAFileNotYetMade) {
  TempDir temp;
  std::filesystem::create_directory(temp / "real");
  // The link leads to a file that does not exist yet; the export must create it there.
  std::filesystem::create_symlink("real/new.xlsx", temp / "l.xlsx");

  save_excel(HsnTable({{"0401", "live horses", "18%", 0}}), temp / "l.xlsx");

  EXPECT_TRUE(std::filesystem::is_symlink(temp / "l.xlsx"));
  EXPECT_EQ(read_back(temp / "real" / "new.xlsx").size(), 2u);
}

TEST(SaveExcel, ExportsToAFileSystemThatKeepsNoModes) {
  TempDir temp;
  std::ofstream(temp / "out.xlsx") << "old";
  // FAT and exFAT sticks, mounted with the default options, refuse a change of permission bits.
  platform::ScopedFileCalls stick({.set_mode = [](int, unsigned) { return EPERM; }});
  save_excel(HsnTable({{"0401", "live horses", "18%", 0}}), temp / "out.xlsx");
  EXPECT_EQ(read_back(temp / "out.xlsx").size(), 2u);
}

// The message that exporting one row to `target` fails with, as a user who is not root: root may
// write any file and any folder, so as root the export runs in a child that gives that right up.
// "" when the export succeeds.
std::string export_failure_as_ordinary_user(const std::filesystem::path& target) {
  int pipe_ends[2];
  // The child sends its message through the pipe; the parent reads it until the child closes its
  // end.
  if (::pipe(pipe_ends) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    std::string message;
    // setgid comes before setuid, since after giving up root the group could no longer be changed;
    // 65534 is used for both.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      message = "could not drop root";
    } else {
      try {
        save_excel(HsnTable({{"0401", "live horses", "18%", 0}}), target);
      } catch (const Error& error) {
        message = error.what();
      }
    }
    // An empty message writes zero bytes, which equals its size, so success sends nothing and the
    // parent reads "".
    const bool sent = ::write(pipe_ends[1], message.data(), message.size()) == std::ssize(message);
    ::_exit(sent ? 0 : 1);
  }
  ::close(pipe_ends[1]);
  std::string message;
  char buffer[512];
  for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
    message.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipe_ends[0]);
  int status = 0;
  // A failed fork leaves child negative, so the read loop meets end of file at once, and that case
  // lands here too.
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return "the child failed";
  }
  return message;
}

TEST(SaveExcel, AFileOrFolderTheUserMayNotWriteIsRefusedWithWhyAndKept) {
  TempDir temp;
  // The top folder is opened to all, so the folder and files inside can be reached after dropping
  // root.
  std::filesystem::permissions(temp.path(), std::filesystem::perms::all);
  std::filesystem::create_directory(temp / "read-only folder");
  const std::filesystem::path read_only_file = temp / "read-only.xlsx";
  const std::filesystem::path writable_file = temp / "read-only folder" / "writable.xlsx";
  std::ofstream(read_only_file) << "old";
  std::ofstream(writable_file) << "old";
  std::filesystem::permissions(read_only_file, std::filesystem::perms(0444));
  std::filesystem::permissions(writable_file, std::filesystem::perms(0666));
  // The folder is made read-only only after writable.xlsx is made inside it. The file can still be
  // opened, but no temporary file can be made beside it and renamed over it.
  std::filesystem::permissions(temp / "read-only folder", std::filesystem::perms(0555));
  const struct Case {
    const char* name;
    std::filesystem::path target;
    std::string reason;
  } cases[] = {
      {"a read-only file", read_only_file, std::strerror(EACCES)},
      {"a writable file in a read-only folder", writable_file,
       "Permission denied: the folder must be writable to replace a file safely"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(export_failure_as_ordinary_user(c.target), failure(c.target, c.reason));
    EXPECT_EQ(contents(c.target), "old");
  }
  // writable.xlsx lies inside the folder and is not listed. Neither failure left anything at the
  // top level.
  EXPECT_EQ(temp.names(), (std::vector<std::string>{"read-only folder", "read-only.xlsx"}));
  // Write permission is given back so the folder can be listed for leftovers and the temporary
  // folder removed.
  std::filesystem::permissions(temp / "read-only folder", std::filesystem::perms::all);
  // The read-only folder holds only writable.xlsx, so no temporary file was left there.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp / "read-only folder"), {}), 1);
}

TEST(SaveExcel, ALinkThatLeadsToItselfFailsWithTheSystemsReason) {
  TempDir temp;
  // The link leads to itself, so opening it fails with ELOOP.
  std::filesystem::create_symlink("loop.xlsx", temp / "loop.xlsx");
  EXPECT_THAT(
      [&] {
        save_excel(HsnTable({{"0401", "live horses", "18%", 0}}), temp / "loop.xlsx");
      },
      ThrowsMessage<Error>(StrEq(failure(temp / "loop.xlsx", std::strerror(ELOOP)))));
  EXPECT_EQ(temp.names(), std::vector<std::string>{"loop.xlsx"}) << "no temporary file left";
}

TEST(SaveExcel, ReplacesAnExistingFileAndKeepsItsMode) {
  TempDir temp;
  std::ofstream(temp / "out.xlsx") << "old";
  std::filesystem::permissions(temp / "out.xlsx", std::filesystem::perms(0640));
  save_excel(HsnTable({{"0401", "live horses", "18%", 0}}), temp / "out.xlsx");
  EXPECT_EQ(read_back(temp / "out.xlsx").size(), 2u);
  // The replacement takes on the old file's 0640, not a mode of its own.
  EXPECT_EQ(std::filesystem::status(temp / "out.xlsx").permissions(), std::filesystem::perms(0640));
}

TEST(SaveExcel, NewFileGetsTheModeTheUmaskAllows) {
  TempDir temp;
  // The umask is set to 022 and put back before checking, so other tests keep the process's own
  // mask.
  const mode_t old_mask = ::umask(022);
  save_excel(HsnTable({{"0401", "live horses", "18%", 0}}), temp / "out.xlsx");
  ::umask(old_mask);
  // 0644 is 0666 with the umask's 022 taken away.
  EXPECT_EQ(std::filesystem::status(temp / "out.xlsx").permissions(), std::filesystem::perms(0644));
}

TEST(SaveExcel, AWriteThatFailsHalfwayKeepsTheOldFile) {
  // A file size limit makes the write fail after it has begun, whatever the user's rights are.
  TempDir temp;
  const std::string old(10'000, 'o');
  std::ofstream(temp / "out.xlsx") << old;
  // The rows' texts live here; the table copies them.
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < 5'000; ++i) {
    texts.push_back(std::to_string(10'000'000 + i));
    texts.push_back("description " + std::to_string(i));
  }
  std::vector<HsnRow> rows;
  for (std::size_t i = 0; i < 5'000; ++i)
    rows.push_back({texts[2 * i], texts[2 * i + 1], "18%", i});
  // The limit is saved to be restored, since it holds for the whole test process.
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Ignoring SIGXFSZ makes a write past the limit fail with EFBIG, where the signal would
  // otherwise end the process.
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // 4096 bytes lets writing begin but not finish, since 5000 rows take more.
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
#else
// Windows only: attributes in place of modes, and a file that another program holds open.

TEST(SaveExcel, AFileTheUserMayNotReplaceIsRefusedWithWhyAndKept) {
  const struct Case {
    const char* name;
    bool read_only;
    // nullopt means no other program holds the file; a value gives the share mode the other
    // program opens it with.
    std::optional<DWORD> held;  // how another program that holds the file open shares it
    std::string reason;
  } cases[] = {
      {"a read-only file", true, std::nullopt, std::strerror(EACCES)},
      {"a file held open without sharing", false, 0, "The file is open in another program"},
      {"a workbook open in Excel, which shares it for reading", false, FILE_SHARE_READ,
       "The file is open in another program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    const std::filesystem::path target = temp / "out.xlsx";
    std::ofstream(target) << "old";
    if (c.read_only) {
      // Removing every permission sets the file's read-only attribute.
      std::filesystem::permissions(target, std::filesystem::perms::all,
                                   std::filesystem::perm_options::remove);
    }
    std::optional<test_support::HeldOpen> other;
    if (c.held) {
      // If the other handle could not be opened, the case would prove nothing, so it stops here.
      ASSERT_TRUE(other.emplace(target, GENERIC_READ, *c.held).held());
    }
    EXPECT_THAT(
        [&] {
          save_excel(HsnTable({{"0401", "live horses", "18%", 0}}), target);
        },
        ThrowsMessage<Error>(StrEq(failure(target, c.reason))));
    // The other handle is closed before the contents are read back.
    other.reset();
    EXPECT_EQ(contents(target), "old");
    EXPECT_EQ(temp.names(), std::vector<std::string>{"out.xlsx"}) << "no temporary file left";
    // Write permission is given back so the temporary folder can be removed.
    std::filesystem::permissions(target, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
  }
}

TEST(SaveExcel, ReplacesAnExistingFileAndKeepsItsAttributes) {
  // libzip replaces the temporary file with one of its own while it writes; what it makes must
  // not decide what the export looks like.
  const struct Case {
    const char* name;
    bool exists;
    bool hidden;
  } cases[] = {
      {"a hidden file stays hidden", true, true},
      {"a new file is not hidden", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    const std::filesystem::path target = temp / "out.xlsx";
    if (c.exists) {
      std::ofstream(target) << "old";
      // Only an existing file is made hidden, or has its attributes cleared; a new file gets
      // whatever the export gives it.
      ASSERT_TRUE(::SetFileAttributesW(target.c_str(), c.hidden ? FILE_ATTRIBUTE_HIDDEN : 0));
    }
    save_excel(HsnTable({{"0401", "live horses", "18%", 0}}), target);
    EXPECT_EQ(read_back(target).size(), 2u);
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    EXPECT_EQ((attributes & FILE_ATTRIBUTE_HIDDEN) != 0, c.hidden);
    // The result must not keep the temporary attribute that the file it came from may have
    // carried.
    EXPECT_EQ(attributes & FILE_ATTRIBUTE_TEMPORARY, 0u);
  }
}

#endif

}  // namespace
}  // namespace tarivo
