#include "core/spreadsheet/reader.h"

#include <utility>

#include "core/spreadsheet/xls/compound_file.h"
#include "core/spreadsheet/xls/reader.h"
#include "core/spreadsheet/xlsx/reader.h"

namespace tarivo {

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
  xlsx::read_first_worksheet(std::move(file), on_row, progress);
}

void read_first_worksheet_from_memory(std::span<const std::byte> bytes, const RowHandler& on_row,
                                      const ProgressCallback& progress) {
  if (xls::is_compound_file(bytes)) return xls::read_first_worksheet(bytes, on_row, progress);
  xlsx::read_first_worksheet(bytes, on_row, progress);
}

}  // namespace tarivo
