#include "core/spreadsheet/xlsx/reader.h"

#include <exception>
#include <thread>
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
  // The shared strings are read on a thread of their own beside the styles and the sheet, whose
  // cells wait for the strings they show, reporting progress while they wait.
  SharedStrings strings;
  std::exception_ptr strings_failure;
  std::thread reading;
  if (!layout.shared_strings.empty()) {
    strings.begin_reading();
    reading = std::thread([&] {
      try {
        strings.read_into(package, layout.shared_strings);
      } catch (...) {
        strings_failure = std::current_exception();
      }
    });
  }
  try {
    DateStyles styles;
    if (!layout.styles.empty()) styles = DateStyles::read(package, layout.styles);
    read_sheet(package, layout.worksheet, strings, styles, layout.date_system, on_row,
               [&] { package.tally().tick(); });
  } catch (...) {
    // Read alone, the shared strings come first, so what fails in them is what the reader
    // reports, whatever failed after; a cancel stops them at once instead.
    if (!reading.joinable()) throw;
    const bool cancelled = package.tally().progress_threw();
    if (cancelled) strings.stop();
    reading.join();
    if (strings_failure && !cancelled) std::rethrow_exception(strings_failure);
    throw;
  }
  if (reading.joinable()) reading.join();
  if (strings_failure) std::rethrow_exception(strings_failure);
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
