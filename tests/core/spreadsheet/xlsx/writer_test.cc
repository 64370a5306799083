// The workbook writer on its own: sheets of texts, measured and written, read back with the
// project's own reader, and how writing them fails.
#include "core/spreadsheet/xlsx/writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/platform/paths.h"
#include "core/spreadsheet/reader.h"
#include "core/spreadsheet/xlsx/writer_seam.h"
#include "tests/support/awkward_texts.h"
#include "tests/support/temp_dir.h"

namespace tarivo::xlsx {
namespace {

using ::testing::HasSubstr;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

using ::tarivo::test_support::awkward_texts;
using ::tarivo::test_support::TempDir;

// Drives measure_sheet and write_workbook through TextSheet values built over vectors of strings,
// then checks the package by reading it back: cell values through the project's reader, and raw
// parts through libzip. measure_sheet runs first and its SheetMeasure is handed to write_workbook,
// which refuses a measure that does not fit. Failure tests swap zlib's deflate through
// ScopedDeflateCalls, and TempDir shows that nothing is left behind. One of the two columns has a
// fractional width, to show widths are written as given.
constexpr TextColumn TWO_COLUMNS[] = {{"Code", 12.5}, {"Name", 40}};

// A sheet of the two columns above whose rows are `texts`, two to a row; it views `texts`, which
// must outlive it.
TextSheet two_column_sheet(const std::vector<std::string>& texts) {
  // rows is texts.size() / 2, so an odd last text is dropped, and the row callback captures texts
  // by reference.
  return {.name = "Codes",
          .columns = TWO_COLUMNS,
          .rows = texts.size() / 2,
          .row = [&texts](std::size_t index, std::span<std::string_view> cells) {
            // Row index takes texts 2 * index and 2 * index + 1, so row 1 gets texts[2] and
            // texts[3].
            cells[0] = texts[2 * index];
            cells[1] = texts[2 * index + 1];
          }};
}

// Measures and writes `sheet` to `path`.
void write(const TextSheet& sheet, const std::filesystem::path& path,
           const ProgressCallback& progress = {}) {
  // The same path serves as the target and as the path shown in failure messages;
  // FailuresNameTheShownPath passes the two apart.
  write_workbook(sheet, measure_sheet(sheet), path, path, progress);
}

// Every row of the first worksheet as its cells' values, a missing cell empty.
std::vector<std::vector<CellValue>> read_back(const std::filesystem::path& path) {
  std::vector<std::vector<CellValue>> rows;
  read_first_worksheet(path, [&](const SheetRow& row) {
    std::vector<CellValue> cells;
    for (const SheetCell& cell : row.cells) {
      // cells grows to the highest column seen, so a column with no cell keeps a
      // default-constructed CellValue.
      cells.resize(std::max<std::size_t>(cells.size(), cell.column + 1));
      cells[cell.column] = cell.value;
    }
    rows.push_back(std::move(cells));
  });
  return rows;
}

// The part `name` of the package at `path`, inflated.
std::string part(const std::filesystem::path& path, const char* name) {
  int error = 0;
  // libzip takes a char* name, so the path goes through utf8_path first.
  zip_t* zip = zip_open(platform::utf8_path(path).c_str(), ZIP_RDONLY, &error);
  if (zip == nullptr) throw std::runtime_error("cannot open " + path.string());
  zip_stat_t stat;
  // zip_fopen is tried only when zip_stat succeeded, so stat.size is valid whenever file is
  // non-null.
  zip_file_t* file = zip_stat(zip, name, 0, &stat) == 0 ? zip_fopen(zip, name, 0) : nullptr;
  std::string data(file != nullptr ? stat.size : 0, '\0');
  // A short read counts as a failure, just as a missing part does.
  const bool read = file != nullptr && zip_fread(file, data.data(), data.size()) ==
                                           static_cast<zip_int64_t>(data.size());
  if (file != nullptr) zip_fclose(file);
  // The archive was opened read-only, and zip_discard closes it without writing anything.
  zip_discard(zip);
  if (!read) throw std::runtime_error(std::string("cannot read ") + name);
  return data;
}

std::string failure(const std::filesystem::path& path, const std::string& reason) {
  // Builds the message form that WriteFailedMessage checks, so the failure tests can compare
  // messages exactly.
  return "Couldn't write \"" + path.string() + "\": " + reason + ".";
}

// Each awkward text is paired with "0401", so the sheet has one data row per awkward text, plus
// the header row.
TEST(WriteWorkbook, WritesTheHeaderThenEveryRowsTextsExactly) {
  std::vector<std::string> texts;
  for (const std::string& text : awkward_texts()) {
    texts.push_back("0401");
    texts.push_back(text);
  }
  TempDir temp;
  write(two_column_sheet(texts), temp / "out.xlsx");

  const auto back = read_back(temp / "out.xlsx");
  ASSERT_EQ(back.size(), texts.size() / 2 + 1);
  EXPECT_EQ(back[0], (std::vector<CellValue>{"Code", "Name"}));
  for (std::size_t i = 0; i < texts.size() / 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(back[i + 1], (std::vector<CellValue>{texts[2 * i], texts[2 * i + 1]}))
        << "an empty text is a text cell too";
  }
}

TEST(WriteWorkbook, NamesTheSheetAndSizesTheColumnsAsGiven) {
  TempDir temp;
  // The temporary vector lives until the end of this statement, which covers the write that views
  // it.
  write(two_column_sheet({"0401", "milk"}), temp / "out.xlsx");
  EXPECT_THAT(part(temp / "out.xlsx", "xl/workbook.xml"), HasSubstr("<sheet name=\"Codes\" "));
  EXPECT_THAT(part(temp / "out.xlsx", "xl/worksheets/sheet1.xml"),
              HasSubstr("<cols><col min=\"1\" max=\"1\" width=\"12.5\" customWidth=\"1\"/>"
                        "<col min=\"2\" max=\"2\" width=\"40\" customWidth=\"1\"/></cols>"));
}

TEST(MeasureSheet, GivesTheExactSizeOfTheWorksheetPart) {
  // The mix includes an empty text, edge spaces, markup with quotes and control characters, and
  // 30,000 numbers to make the part large. Padding to an even count keeps two_column_sheet from
  // dropping the last text.
  std::vector<std::string> texts = {"", "  spaces kept  ", "a<b & \"c\"", "\r\n\x07"};
  for (int i = 0; i < 30'000; ++i) texts.push_back(std::to_string(i));
  for (const std::string& text : awkward_texts()) texts.push_back(text);
  if (texts.size() % 2 != 0) texts.push_back("");
  const TextSheet sheet = two_column_sheet(texts);
  TempDir temp;
  write(sheet, temp / "out.xlsx");
  // part inflates the worksheet, so the measured bytes are compared with its uncompressed size.
  EXPECT_EQ(measure_sheet(sheet).bytes, part(temp / "out.xlsx", "xl/worksheets/sheet1.xml").size());
}

TEST(MeasureSheet, StableTextsSharedByManyRowsMeasureAsTheyWrite) {
  // Rows that share long texts, each text at one address, measured once each when the sheet says
  // its texts are stable: the size is the same, and so is the longest text found.
  const std::vector<std::string> shared = {std::string(200, '&'), std::string(300, 'b'),
                                           "\U0001F95B" + std::string(100, 'c'), "short"};
  std::vector<std::string> texts;
  for (int i = 0; i < 3'000; ++i) {
    texts.push_back(std::to_string(i));
    texts.push_back(shared[static_cast<std::size_t>(i) % shared.size()]);
  }
  TextSheet sheet = two_column_sheet(texts);
  // The replacement callback hands out the strings in shared directly, so each repeated text comes
  // from a single address; index % 4 picks the same text as i % 4 did when filling texts.
  sheet.row = [&](std::size_t index, std::span<std::string_view> cells) {
    cells[0] = texts[2 * index];
    cells[1] = shared[index % shared.size()];
  };
  const SheetMeasure unstable = measure_sheet(sheet);
  // The same sheet is measured twice, once without stable_texts and once with it.
  sheet.stable_texts = true;
  const SheetMeasure stable = measure_sheet(sheet);
  EXPECT_EQ(stable.bytes, unstable.bytes);
  TempDir temp;
  write(sheet, temp / "out.xlsx");
  EXPECT_EQ(stable.bytes, part(temp / "out.xlsx", "xl/worksheets/sheet1.xml").size());
  // Row 3 of the read-back is data row 2, because the header is row 0; 2 % 4 picks shared[2], the
  // text starting with the four-byte character.
  EXPECT_EQ(read_back(temp / "out.xlsx")[3][1], CellValue(shared[2]));
}

TEST(MeasureSheet, ReportsFromItsStartAndPassesOnWhatProgressThrows) {
  std::vector<std::string> texts;
  for (int i = 0; i < 50'000; ++i) texts.push_back(std::to_string(i));
  const TextSheet sheet = two_column_sheet(texts);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
  measure_sheet(sheet,
                [&](std::uint64_t done, std::uint64_t total) { calls.emplace_back(done, total); });
  // 50,000 texts make 25,000 rows, so three calls come at rows 0, 10,000 and 20,000, and done
  // stays 0 throughout the measuring pass.
  EXPECT_EQ(calls, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{
                       {0, 25'000}, {0, 25'000}, {0, 25'000}}))
      << "at the start, then every 10,000 rows";
  std::size_t read = 0;
  // counted is a copy of sheet whose callback counts each read and then forwards to sheet.row.
  TextSheet counted = sheet;
  counted.row = [&](std::size_t index, std::span<std::string_view> cells) {
    ++read;
    sheet.row(index, cells);
  };
  // The Cancelled thrown by the callback reaches the caller as that type.
  EXPECT_THROW(measure_sheet(counted, [](std::uint64_t, std::uint64_t) { throw Cancelled(); }),
               Cancelled);
  EXPECT_EQ(read, 0u) << "the first call comes before any row is read";
}

TEST(MeasureSheet, FindsTheFirstRowHoldingATextLongerThanACellTakes) {
  // 16,383 four-byte characters take 32,766 UTF-16 units: with "a" that is 32,767, the most a cell
  // takes, and one more such character makes 32,768. The 32,767 ampersands store in five bytes
  // each but still count 32,767 units, so that row fits.
  std::string astral_32767, astral_32768;
  for (int i = 0; i < 16'383; ++i) astral_32767 += "\U0001F95B";
  astral_32768 = astral_32767 + "\U0001F95B";
  astral_32767 += "a";
  const std::vector<std::string> texts = {
      "0401", std::string(32'767, '&'), "0402", astral_32767, "0403", astral_32768,
      "0404", std::string(32'768, 'a'),
  };
  std::size_t read = 0;
  TextSheet sheet = two_column_sheet(texts);
  const auto give = sheet.row;
  sheet.row = [&](std::size_t index, std::span<std::string_view> cells) {
    ++read;
    give(index, cells);
  };
  const SheetMeasure measure = measure_sheet(sheet);
  EXPECT_EQ(measure.long_text_row, 2u) << "counted in UTF-16 units";
  EXPECT_FALSE(measure.fits());
  // A sheet that does not fit measures as zero bytes.
  EXPECT_EQ(measure.bytes, 0u);
  EXPECT_EQ(read, 3u) << "the pass stops at that row";
}

TEST(MeasureSheet, RefusesMoreRowsThanAWorksheetHoldsWithoutReadingThem) {
  std::size_t read = 0;
  // With MAX_DATA_ROWS + 1 rows, the callback must never run: the row count alone is refused.
  const TextSheet sheet{.name = "Codes",
                        .columns = TWO_COLUMNS,
                        .rows = MAX_DATA_ROWS + 1,
                        .row = [&](std::size_t, std::span<std::string_view>) { ++read; }};
  const SheetMeasure measure = measure_sheet(sheet);
  EXPECT_TRUE(measure.too_many_rows);
  EXPECT_FALSE(measure.fits());
  EXPECT_EQ(read, 0u);
  TempDir temp;
  // Handing write_workbook a refused measure throws before any file is created.
  EXPECT_THROW(write_workbook(sheet, measure, temp / "out.xlsx", temp / "out.xlsx"),
               std::invalid_argument);
  EXPECT_EQ(temp.names(), std::vector<std::string>{}) << "nothing written";
}

TEST(MeasureSheet, RefusesASheetNoWorkbookCanHold) {
  // A width of 256 is too wide and a header of 32,768 characters is longer than a cell takes. With
  // rows set to 0, only these sheet-level checks can fail.
  const TextColumn too_wide[] = {{"Code", 256}};
  const std::string header(32'768, 'h');
  const TextColumn too_long_header[] = {{header, 10}};
  const struct Case {
    const char* name;
    std::string_view sheet_name;
    std::span<const TextColumn> columns;
  } cases[] = {
      {"no name", "", TWO_COLUMNS},
      {"a name of 32 characters", "abcdefghijklmnopqrstuvwxyz012345", TWO_COLUMNS},
      {"a name holding a slash", "a/b", TWO_COLUMNS},
      {"a name holding markup", "a&b", TWO_COLUMNS},
      {"no columns", "Codes", {}},
      {"a column too wide", "Codes", too_wide},
      {"a header longer than a cell takes", "Codes", too_long_header},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TextSheet sheet{.name = c.sheet_name,
                          .columns = c.columns,
                          .rows = 0,
                          .row = [](std::size_t, std::span<std::string_view>) {}};
    EXPECT_THROW(measure_sheet(sheet), std::invalid_argument);
  }
}

TEST(WriteWorkbook, ReportsProgressInRowsAboutEveryTenThousand) {
  std::vector<std::string> texts;
  // 60,000 texts make 30,000 rows; done must rise strictly, by at most 10,000 per call, and end at
  // the total.
  for (int i = 0; i < 60'000; ++i) texts.push_back(std::to_string(i));
  std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
  TempDir temp;
  write(two_column_sheet(texts), temp / "out.xlsx",
        [&](std::uint64_t done, std::uint64_t total) { calls.emplace_back(done, total); });
  ASSERT_GE(calls.size(), 3u);
  std::uint64_t before = 0;
  for (const auto& [done, total] : calls) {
    EXPECT_EQ(total, 30'000u);
    EXPECT_GT(done, before);
    EXPECT_LE(done - before, 10'000u);
    before = done;
  }
  EXPECT_EQ(calls.back().first, 30'000u);
}

TEST(WriteWorkbook, WhatTheProgressCallbackThrowsReachesTheCallerUnchanged) {
  std::vector<std::string> texts;
  for (int i = 0; i < 60'000; ++i) texts.push_back(std::to_string(i));
  TempDir temp;
  EXPECT_THROW(write(two_column_sheet(texts), temp / "out.xlsx",
                     [](std::uint64_t done, std::uint64_t) {
                       // Throwing once 20,000 rows are reported stops the write partway; the empty
                       // TempDir then shows the partial file was removed.
                       if (done >= 20'000) throw Cancelled();
                     }),
               Cancelled);
  EXPECT_EQ(temp.names(), std::vector<std::string>{}) << "nothing left behind";
}

TEST(WriteWorkbook, FailuresNameTheShownPath) {
  TempDir temp;
  // The shown path is never written to; messages must name it rather than the temporary path.
  const std::filesystem::path shown = "/home/me/milk.xlsx";
  const std::vector<std::string> texts = {"0401", "milk"};
  const TextSheet sheet = two_column_sheet(texts);
  const SheetMeasure measure = measure_sheet(sheet);
#ifndef _WIN32
  // Windows gives its own reason for a missing folder.
  EXPECT_THAT([&] { write_workbook(sheet, measure, temp / "missing" / "out.xlsx", shown); },
              ThrowsMessage<Error>(StrEq(failure(shown, std::strerror(ENOENT)))));
#endif
  for (const int status : {Z_STREAM_ERROR, Z_MEM_ERROR}) {
    SCOPED_TRACE(status);
    // The replacement deflate fails at once with status, and the message carries zError's text for
    // that status in parentheses.
    ScopedDeflateCalls failing({.deflate = [status](z_stream*, int) { return status; }});
    EXPECT_THAT([&] { write_workbook(sheet, measure, temp / "out.xlsx", shown); },
                ThrowsMessage<Error>(StrEq(failure(shown, "compressing the worksheet failed (" +
                                                              std::string(zError(status)) + ")"))));
  }
  EXPECT_EQ(temp.names(), std::vector<std::string>{}) << "nothing left behind";
}

TEST(DeflateCalls, ReplaceZlibsOwnForTheirLifetimeOnly) {
  TempDir temp;
  const std::vector<std::string> texts = {"0401", "milk"};
  const TextSheet sheet = two_column_sheet(texts);
  write(sheet, temp / "plain.xlsx");
  int calls = 0;
  {
    // The counting wrapper forwards to zlib's deflate, so the worksheet it writes must match the
    // plain write byte for byte.
    ScopedDeflateCalls counting({.deflate = [&](z_stream* stream, int flush) {
      ++calls;
      return deflate(stream, flush);
    }});
    write(sheet, temp / "counted.xlsx");
  }
  EXPECT_GT(calls, 0);
  const int counted = calls;
  // This write happens after counting's scope has ended, so calls must not grow.
  write(sheet, temp / "again.xlsx");
  EXPECT_EQ(calls, counted) << "the calls before are back";
  EXPECT_EQ(part(temp / "counted.xlsx", "xl/worksheets/sheet1.xml"),
            part(temp / "plain.xlsx", "xl/worksheets/sheet1.xml"));
}

TEST(WriteFailedMessage, EveryFailureTextEndsInOneFullStop) {
  // Reasons are gathered from every source: the size mismatch, each zlib status, strerror codes 1
  // to 133 and each libzip code up to ZIP_ER_CANCELLED.
  std::vector<std::string> reasons = {std::string(SIZE_MISMATCH_REASON)};
  for (int status :
       {Z_ERRNO, Z_STREAM_ERROR, Z_DATA_ERROR, Z_MEM_ERROR, Z_BUF_ERROR, Z_VERSION_ERROR}) {
    reasons.push_back(fill_message(COMPRESSION_FAILED_REASON, {zError(status)}));
  }
  for (int code = 1; code < 134; ++code) reasons.push_back(std::strerror(code));
  for (int code = 0; code <= ZIP_ER_CANCELLED; ++code) {
    zip_error_t error;
    // Each zip_error_t is initialised with a code and released with zip_error_fini after its text
    // is taken.
    zip_error_init_with_code(&error, code);
    reasons.push_back(zip_error_strerror(&error));
    zip_error_fini(&error);
  }
  for (const std::string& reason : reasons) {
    SCOPED_TRACE(reason);
    const std::string message = write_failed_message("/home/me/milk.xlsx", reason);
    EXPECT_TRUE(message.starts_with("Couldn't write \"/home/me/milk.xlsx\": "));
    EXPECT_TRUE(message.ends_with(".")) << message;
    EXPECT_FALSE(message.ends_with("..")) << message;
  }
  // Whether or not the reason already ends in a full stop, the message ends in exactly one.
  EXPECT_EQ(write_failed_message("/a.xlsx", "Disk full."),
            "Couldn't write \"/a.xlsx\": Disk full.");
  EXPECT_EQ(write_failed_message("/a.xlsx", "Disk full"), "Couldn't write \"/a.xlsx\": Disk full.");
}

}  // namespace
}  // namespace tarivo::xlsx
