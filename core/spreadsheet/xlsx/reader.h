// Reading the first worksheet of an open package: what the reader's two entry points share, and
// what tests call to compare the fast scanner with expat. Internal to the reader.
#pragma once

#include "core/progress.h"
#include "core/spreadsheet/sheet_row.h"
#include "core/spreadsheet/xlsx/package.h"

namespace tarivo::xlsx {

// Reads the first visible worksheet of `package` into `on_row`, reporting to `progress`, as
// read_first_worksheet describes; throws what it throws.
//   Package p = Package::open_memory(bytes); p.use_fast_scanner(false); read_package(p, f, {});
void read_package(Package& package, const RowHandler& on_row, const ProgressCallback& progress);

}  // namespace tarivo::xlsx
