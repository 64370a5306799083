// The first worksheet of an Office Open XML workbook (.xlsx), streamed out of its zip package:
// the .xlsx format's entry, which the reading face (core/spreadsheet/reader.h) chooses by the
// file's content, and what tests call to compare the fast scanner with expat.
#pragma once

#include <cstddef>
#include <span>

#include "core/progress.h"
#include "core/spreadsheet/sheet_row.h"
#include "core/spreadsheet/workbook_file.h"
#include "core/spreadsheet/xlsx/package.h"

namespace tarivo::xlsx {

// Reads the first visible worksheet of `package` into `on_row`, reporting to `progress`, as
// read_first_worksheet of the reading face describes; throws what it throws.
//   Package p = Package::open_memory(bytes); p.use_fast_scanner(false); read_package(p, f, {});
void read_package(Package& package, const RowHandler& on_row, const ProgressCallback& progress);

// The same for the workbook `file`, already open, whose package is read from that open file.
//   read_first_worksheet(WorkbookFile::open("codes.xlsx"), [](const SheetRow& row) { ... }, {});
void read_first_worksheet(WorkbookFile file, const RowHandler& on_row,
                          const ProgressCallback& progress);

// The same for a workbook held in memory. `bytes` must outlive the call.
void read_first_worksheet(std::span<const std::byte> bytes, const RowHandler& on_row,
                          const ProgressCallback& progress);

}  // namespace tarivo::xlsx
