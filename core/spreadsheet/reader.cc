#include "core/spreadsheet/reader.h"

#include <utility>

#include "core/spreadsheet/xls/compound_file.h"
#include "core/spreadsheet/xls/reader.h"
#include "core/spreadsheet/xlsx/package.h"
#include "core/spreadsheet/xlsx/read_package.h"
#include "core/spreadsheet/xlsx/shared_strings.h"
#include "core/spreadsheet/xlsx/sheet.h"
#include "core/spreadsheet/xlsx/styles.h"
#include "core/spreadsheet/xlsx/workbook.h"

namespace tarivo {

namespace xlsx {

void read_package(xlsx::Package& package, const RowHandler& on_row,
                  const ProgressCallback& progress) {
  xlsx::WorkbookLayout layout = xlsx::read_workbook_layout(package);
  package.refuse_oversized({layout.shared_strings, layout.styles, layout.worksheet});
  if (progress) {
    // Nearly all of a load's time goes to the shared strings and the sheet, so their sizes are
    // the whole; the small parts read before them count towards it too.
    package.report_progress(progress, package.size_hint(layout.shared_strings) +
                                          package.size_hint(layout.styles) +
                                          package.size_hint(layout.worksheet));
  }
  xlsx::SharedStrings strings;
  if (!layout.shared_strings.empty()) {
    strings = xlsx::SharedStrings::read(package, layout.shared_strings);
  }
  xlsx::DateStyles styles;
  if (!layout.styles.empty()) styles = xlsx::DateStyles::read(package, layout.styles);
  xlsx::read_sheet(package, layout.worksheet, strings, styles, layout.date_system, on_row);
}

}  // namespace xlsx

void read_first_worksheet(const std::filesystem::path& path, const RowHandler& on_row,
                          const ProgressCallback& progress) {
  read_first_worksheet(WorkbookFile::open(path), on_row, progress);
}

// The format is chosen by the file's content, not its name: an OLE2 compound file is an Excel
// 97-2003 workbook (or an encrypted one), anything else goes to the zip package's checks. The
// format gets the file already open, so the file is opened, and its head read, once.
void read_first_worksheet(WorkbookFile file, const RowHandler& on_row,
                          const ProgressCallback& progress) {
  if (xls::is_compound_file(file.head())) {
    return xls::read_first_worksheet(std::move(file), on_row, progress);
  }
  xlsx::Package package = xlsx::Package::open_file(std::move(file));
  xlsx::read_package(package, on_row, progress);
}

void read_first_worksheet_from_memory(std::span<const std::byte> bytes, const RowHandler& on_row,
                                      const ProgressCallback& progress) {
  if (xls::is_compound_file(bytes)) return xls::read_first_worksheet(bytes, on_row, progress);
  xlsx::Package package = xlsx::Package::open_memory(bytes);
  xlsx::read_package(package, on_row, progress);
}

}  // namespace tarivo
