#include "core/spreadsheet/xlsx/reader.h"

#include <utility>

#include "core/spreadsheet/xlsx/shared_strings.h"
#include "core/spreadsheet/xlsx/sheet.h"
#include "core/spreadsheet/xlsx/styles.h"
#include "core/spreadsheet/xlsx/workbook.h"

namespace tarivo::xlsx {

void read_package(Package& package, const RowHandler& on_row, const ProgressCallback& progress) {
  WorkbookLayout layout = read_workbook_layout(package);
  package.refuse_oversized({layout.shared_strings, layout.styles, layout.worksheet});
  if (progress) {
    // Nearly all of a load's time goes to the shared strings and the sheet, so their sizes are
    // the whole; the small parts read before them count towards it too.
    package.report_progress(progress, package.size_hint(layout.shared_strings) +
                                          package.size_hint(layout.styles) +
                                          package.size_hint(layout.worksheet));
  }
  SharedStrings strings;
  if (!layout.shared_strings.empty()) strings = SharedStrings::read(package, layout.shared_strings);
  DateStyles styles;
  if (!layout.styles.empty()) styles = DateStyles::read(package, layout.styles);
  read_sheet(package, layout.worksheet, strings, styles, layout.date_system, on_row);
}

void read_first_worksheet(WorkbookFile file, const RowHandler& on_row,
                          const ProgressCallback& progress) {
  Package package = Package::open_file(std::move(file));
  read_package(package, on_row, progress);
}

void read_first_worksheet(std::span<const std::byte> bytes, const RowHandler& on_row,
                          const ProgressCallback& progress) {
  Package package = Package::open_memory(bytes);
  read_package(package, on_row, progress);
}

}  // namespace tarivo::xlsx
