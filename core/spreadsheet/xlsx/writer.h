// Writing one worksheet of text cells to a new Office Open XML workbook (.xlsx): the one entry to
// core/spreadsheet/xlsx/ for writing, and the messages its failures carry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/progress.h"
#include "core/spreadsheet/limits.h"

namespace tarivo {

// The failure of a write: the path, then the reason (the system's, or one of the reasons below,
// or the caller's own).
//   "Couldn't write \"/home/me/milk.xlsx\": Permission denied."
inline constexpr std::string_view WRITE_FAILED_MESSAGE = "Couldn't write \"{}\": {}.";
// {} zlib's reason ("insufficient memory").
inline constexpr std::string_view COMPRESSION_FAILED_REASON =
    "compressing the worksheet failed ({})";
// A fault of the writer itself, which stops the write rather than leave a damaged file.
inline constexpr std::string_view SIZE_MISMATCH_REASON =
    "the worksheet came out at a size other than measured";

// The deflate level of the written parts: 1, zlib's fastest. Exports are written once and read
// rarely; at zlib's default level 6 deflating alone takes twice as long for a file only about a
// quarter smaller (19 instead of 26 MiB for a catalogue of 888,619 rows).
inline constexpr int EXPORT_DEFLATE_LEVEL = 1;

// Returns WRITE_FAILED_MESSAGE filled with `path` and `reason`, without the reason's own final
// full stop, so that the message never ends in two. Never fails.
//   write_failed_message("/a.xlsx", "Disk full.") == "Couldn't write \"/a.xlsx\": Disk full."
std::string write_failed_message(const std::filesystem::path& path, std::string_view reason);

}  // namespace tarivo

namespace tarivo::xlsx {

// The most rows of data a sheet holds: the header takes one of a worksheet's rows.
inline constexpr std::size_t MAX_DATA_ROWS = MAX_ROWS - 1;

// One column of a sheet: the text of its header cell, and its width in characters of the
// default font, above 0 and at most 255 as spreadsheet programs allow.
//   TextColumn{"Description", 80}
struct TextColumn {
  std::string_view header;
  double width = 0;
};

// A sheet of text cells: its name, a header row of one bold cell per column, then `rows` rows
// holding one text per column, which `row` gives. `row(index, cells)` fills `cells`, one entry
// per column, with the texts of row `index` (0-based, below `rows`); the texts need to stay valid
// only until the next call. Each pass over the sheet calls it once per row, in order.
//   TextSheet{.name = "Codes", .columns = columns, .rows = 2,
//             .row = [&](std::size_t i, std::span<std::string_view> cells) { cells[0] = codes[i];
//             }}
struct TextSheet {
  std::string_view name;
  std::span<const TextColumn> columns;
  std::size_t rows = 0;
  std::function<void(std::size_t index, std::span<std::string_view> cells)> row;
  // Whether every text `row` gives stays valid and unchanged for the whole pass (texts in one
  // store, say), so that a long text met again at the same address, as when many rows share one
  // description, is measured once.
  bool stable_texts = false;
};

// What measure_sheet found: the exact size of the worksheet part and whether the sheet fits in
// one. `bytes` is 0 when it does not fit.
struct SheetMeasure {
  std::uint64_t bytes = 0;
  // More rows than MAX_DATA_ROWS.
  bool too_many_rows = false;
  // The index of the first row holding a text that a spreadsheet program counts as longer than
  // MAX_CELL_UNITS (UTF-16 code units).
  std::optional<std::size_t> long_text_row;

  bool fits() const { return !too_many_rows && !long_text_row; }
};

// Returns the measure of `sheet`, in one pass over its rows that stops at the first row holding
// too long a text; a sheet of too many rows is not read at all. Touches no file. `progress`, when
// given, is called with 0 and `sheet.rows` as the pass starts and then every 10,000 rows or few
// MiB of text measured, whichever comes first, so that long work reports at once. Throws
// std::invalid_argument for a sheet no workbook can hold whatever its rows: a name that is empty,
// longer than 31 characters or holding one of : \ / ? * [ ] & < > ", no columns or more than
// MAX_COLUMNS, a width out of range, or a header longer than MAX_CELL_UNITS. Whatever `row` or
// `progress` throws reaches the caller unchanged.
//   measure_sheet(sheet).bytes == the size of "xl/worksheets/sheet1.xml" as write_workbook writes
//   it
SheetMeasure measure_sheet(const TextSheet& sheet, const ProgressCallback& progress = {});

// Writes `sheet` to a new workbook at `file`, replacing whatever is there: one worksheet, every
// text exactly as given (an empty text is a text cell holding empty text), every cell styled as
// text so that a value typed into it stays text, the parts deflated at EXPORT_DEFLATE_LEVEL.
// `measure` is what measure_sheet returned for `sheet`; one that does not fit throws
// std::invalid_argument before anything is written.
//
// `progress`, when given, is called with the rows written so far and `sheet.rows` about once per
// 10,000 rows, and at least once per 256 KiB of worksheet XML. Whatever it or `row` throws stops
// the write and reaches the caller unchanged. Throws Error (WRITE_FAILED_MESSAGE naming `shown`,
// the path the user knows, with the system's reason, libzip's, COMPRESSION_FAILED_REASON or
// SIZE_MISMATCH_REASON) when the workbook cannot be written; `file` is then as it was.
//   write_workbook(sheet, measure_sheet(sheet), temporary, "/home/me/milk.xlsx");
void write_workbook(const TextSheet& sheet, const SheetMeasure& measure,
                    const std::filesystem::path& file, const std::filesystem::path& shown,
                    const ProgressCallback& progress = {});

}  // namespace tarivo::xlsx
