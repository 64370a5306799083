#include "core/spreadsheet/reader.h"

#include <cstdint>
#include <string>
#include <utility>

#include "core/error.h"
#include "core/spreadsheet/messages.h"
#include "core/spreadsheet/xls/compound_file.h"
#include "core/spreadsheet/xls/reader.h"
#include "core/spreadsheet/xlsx/reader.h"

namespace tarivo {

namespace {

// Whether `head` starts like a bare worksheet stream of Excel 2.x to 4.0: a BOF record of BIFF2
// (id 0x0009), BIFF3 (0x0209) or BIFF4 (0x0409), or one of the ids of later versions with the
// short body of these (0x0809 of 6 bytes), for a worksheet (0x0010), chart (0x0020), macro sheet
// (0x0040) or workbook (0x0100). Such a file is a worksheet saved before compound files.
bool is_bare_worksheet(std::span<const std::byte> head) {
  if (head.size() < 8) return false;
  auto u16 = [&](std::size_t at) {
    return static_cast<std::uint16_t>(std::to_integer<unsigned>(head[at]) |
                                      std::to_integer<unsigned>(head[at + 1]) << 8);
  };
  const std::uint16_t id = u16(0);
  const std::uint16_t size = u16(2);
  const bool bof = ((id == 0x0009 || id == 0x0209 || id == 0x0409) && size >= 4 && size <= 8) ||
                   (id == 0x0809 && size == 6);
  if (!bof) return false;
  // BIFF2's BOF keeps its kind after a version word, as the later ones do.
  const std::uint16_t kind = u16(6);
  return kind == 0x0010 || kind == 0x0020 || kind == 0x0040 || kind == 0x0100;
}

}  // namespace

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
  if (is_bare_worksheet(file.head())) throw Error(std::string(OLD_WORKSHEET_MESSAGE));
  xlsx::read_first_worksheet(std::move(file), on_row, progress);
}

void read_first_worksheet_from_memory(std::span<const std::byte> bytes, const RowHandler& on_row,
                                      const ProgressCallback& progress) {
  if (xls::is_compound_file(bytes)) return xls::read_first_worksheet(bytes, on_row, progress);
  if (is_bare_worksheet(bytes)) throw Error(std::string(OLD_WORKSHEET_MESSAGE));
  xlsx::read_first_worksheet(bytes, on_row, progress);
}

}  // namespace tarivo
