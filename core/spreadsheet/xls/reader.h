// A reader for the first worksheet of an Excel 97-2003 workbook (.xls; BIFF8, and BIFF5 as
// Excel 5 and 95 wrote it), delivering the same rows and cells as the .xlsx reader. Internal:
// the rest of the project reads workbooks through core/spreadsheet/reader.h, which chooses this
// reader by the file's content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/progress.h"
#include "core/spreadsheet/sheet_row.h"
#include "core/spreadsheet/workbook_file.h"

namespace tarivo::xls {

// The largest .xls file read; an .xls is read whole into memory.
inline constexpr std::uint64_t MAX_XLS_BYTES = std::uint64_t{256} << 20;

// Reads the first worksheet that is not hidden (the first worksheet when every one is hidden;
// chart sheets, macro sheets and modules never count) of the .xls workbook held in `bytes`, and
// hands its rows to `on_row` in sheet order, each with its cells in column order, as the .xlsx
// reader does (sheet_row.h):
//   text (shared, inline, rich)      text, converted to UTF-8 from UTF-16 or the BIFF5 code page
//   number (NUMBER, RK, MULRK)       whole number when integral and below 2^53, else floating
//   number with a date/time format   as date_formatted_value gives it ('HH:MM:SS' below 1,
//                                    else a date-time in the workbook's date system)
//   truth value, error               True/False, its text ("#N/A")
//   formula                          its cached result, by the rows above
// Cells without a value (blank, formatted only) are not delivered. A workbook encrypted with
// Excel's default password, as one whose structure alone is protected is, reads as if it were
// not encrypted.
// Throws Error with a message of core/spreadsheet/messages.h: PASSWORD_PROTECTED_MESSAGE for a
// workbook encrypted with a password of the user's (and for an .xlsx encrypted with a password,
// which is a compound file too), NO_WORKBOOK_STREAM_MESSAGE for a compound file without a
// workbook, CHART_ONLY_MESSAGE for an embedded chart object, NO_WORKSHEET_MESSAGE,
// DAMAGED_COMPOUND_FILE_MESSAGE or DAMAGED_RECORDS_MESSAGE for a damaged file,
// UNSUPPORTED_BIFF_MESSAGE before BIFF5, UNKNOWN_CODE_PAGE_MESSAGE, XLS_TOO_LARGE_MESSAGE, and
// the messages of value_bounds.h for a cell whose text or number no cell can hold, naming it.
// `progress` hears how far the reading has come, from its start on: the workbook stream taken
// out of the file, its globals read, the sheet's records read and its rows delivered, each a
// share of one total; whatever it throws stops the read and reaches the caller.
//   read_first_worksheet(bytes, [](const SheetRow& row) { ... }, {});
void read_first_worksheet(std::span<const std::byte> bytes, const RowHandler& on_row,
                          const ProgressCallback& progress);

// The same for the open `file`, read whole from its head on (at most MAX_XLS_BYTES and one more,
// which is refused) and closed once its workbook stream is out, which is taken out of the file's
// bytes in place where it can be. Throws CANNOT_OPEN_MESSAGE when a read of it fails.
//   read_first_worksheet(WorkbookFile::open("codes.xls"), [](const SheetRow& row) { ... }, {});
void read_first_worksheet(WorkbookFile file, const RowHandler& on_row,
                          const ProgressCallback& progress);

}  // namespace tarivo::xls
