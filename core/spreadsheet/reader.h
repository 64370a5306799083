// A reader for the first worksheet of a workbook: an Office Open XML workbook (.xlsx), streamed,
// or an Excel 97-2003 workbook (.xls), told apart by their content. The one entry to xlsx/ and
// xls/ for reading. Its rows are in sheet_row.h, its failure messages in messages.h, the open
// file it reads in workbook_file.h.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>

#include "core/progress.h"
#include "core/spreadsheet/messages.h"
#include "core/spreadsheet/sheet_row.h"
#include "core/spreadsheet/workbook_file.h"

namespace tarivo {

// Reads the first worksheet that is not hidden (the first worksheet when every one is hidden;
// chartsheets never count) of the workbook at `path` and hands its rows to `on_row`. The sheet
// is streamed: memory grows with the strings kept, not with the size of the XML. Writes nothing.
// A file that starts like an OLE2 compound file is read as an .xls, by the same rules and into
// the same rows and cells (core/spreadsheet/xls/reader.h), whatever its name; a file that starts
// with the BOF record of an Excel 2.x-4.0 worksheet is refused with OLD_WORKSHEET_MESSAGE.
// Throws Error with one of the messages of messages.h when the file cannot be opened (with the
// system's reason), is not a workbook, is protected with a password, is damaged or lacks a part,
// holds malformed XML (naming the part and line), or exceeds the reader's size and depth bounds.
// When given, `progress` hears after each chunk how many bytes of XML have been inflated, out of
// the declared size of the parts that matter (shared strings, styles, the sheet), or for an .xls
// how far its sheet's records are read and delivered; whatever it throws stops the read and
// reaches the caller.
//   read_first_worksheet("codes.xlsx", [](const SheetRow& row) { ... });
void read_first_worksheet(const std::filesystem::path& path, const RowHandler& on_row,
                          const ProgressCallback& progress = {});

// The same for the workbook `file`, already open: its head chooses the format, and the format
// reads the same open file, never reopening it by name, so that what is read is what was opened
// even if the name has since been removed or given to another file. Throws what the path's
// variant throws but CANNOT_OPEN_MESSAGE for the opening, which WorkbookFile::open throws; a read
// that fails later throws it too.
//   WorkbookFile file = WorkbookFile::open("codes.xls");
//   reserve(file.size()); read_first_worksheet(std::move(file), on_row);
void read_first_worksheet(WorkbookFile file, const RowHandler& on_row,
                          const ProgressCallback& progress = {});

// The same for a workbook held in memory (the fuzzer's entry). `bytes` must outlive the call.
void read_first_worksheet_from_memory(std::span<const std::byte> bytes, const RowHandler& on_row,
                                      const ProgressCallback& progress = {});

}  // namespace tarivo
