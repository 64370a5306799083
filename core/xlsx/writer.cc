#include "core/xlsx/writer.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/error.h"
#include "core/text_rules.h"
#include "core/xlsx/values.h"

namespace tarivo {
namespace {

// A worksheet holds 1,048,576 rows; the header takes one of them.
constexpr std::size_t MAX_DATA_ROWS = 1'048'575;
// The longest text a cell holds.
constexpr std::size_t MAX_CELL_CHARS = 32'767;

// Every failure names the path the user chose, whichever file the write was at.
Error write_failure(const std::filesystem::path& path, std::string_view reason) {
  return Error(fill_message(WRITE_FAILED_MESSAGE, {path.string(), reason}));
}

std::string system_reason(int error_number) { return std::strerror(error_number); }

// Creates the workbook under a unique name beside the target, so that the final rename stays on one
// file system and is atomic, and the target is untouched until the whole workbook exists.
std::filesystem::path make_temporary_beside(const std::filesystem::path& target,
                                            const std::filesystem::path& chosen) {
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  // A short name of its own: the target's name may already be as long as a name can be.
  std::string pattern = (folder / ".tarivo-export-XXXXXX").string();
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) throw write_failure(chosen, system_reason(errno));
  // mkstemp creates the file for its owner alone; the export gets the mode of the file it replaces,
  // or the one the user's umask gives a new file.
  struct stat existing {};
  mode_t mode = 0;
  if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    mode = existing.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  ::fchmod(fd, mode);
  ::close(fd);
  return pattern;
}

// Removes the temporary file on every path that does not end in the rename.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::filesystem::path path) : path_(std::move(path)) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  const std::filesystem::path& path() const { return path_; }
  void release() { path_.clear(); }

 private:
  std::filesystem::path path_;
};

void write_workbook(const HsnTable& table, const std::filesystem::path& temporary,
                    const std::filesystem::path& target) {
  lxw_workbook* workbook = workbook_new(temporary.c_str());
  if (workbook == nullptr) {
    throw write_failure(target, system_reason(errno ? errno : ENOMEM));
  }
  lxw_worksheet* sheet = workbook_add_worksheet(workbook, "HSN");
  lxw_format* text = workbook_add_format(workbook);
  format_set_num_format(text, "@");
  lxw_format* header = workbook_add_format(workbook);
  format_set_bold(header);
  worksheet_set_column(sheet, 0, 0, 12, text);
  worksheet_set_column(sheet, 1, 1, 80, text);
  worksheet_set_column(sheet, 2, 2, 10, text);

  lxw_error status = LXW_NO_ERROR;
  for (lxw_col_t column = 0; column < HsnTable::COLUMNS.size() && status == LXW_NO_ERROR;
       ++column) {
    status = worksheet_write_string(sheet, 0, column,
                                    std::string(HsnTable::COLUMNS[column]).c_str(), header);
  }
  lxw_row_t row_index = 1;
  for (const HsnRow& row : table) {
    const std::string_view cells[] = {row.hsn, row.description, row.rate};
    for (lxw_col_t column = 0; column < 3 && status == LXW_NO_ERROR; ++column) {
      // The library drops an empty string instead of writing a cell, so an empty value becomes a
      // blank cell that still carries the text format.
      status = cells[column].empty()
                   ? worksheet_write_blank(sheet, row_index, column, text)
                   : worksheet_write_string(sheet, row_index, column,
                                            xlsx::encode_escapes(cells[column]).c_str(), text);
    }
    if (status != LXW_NO_ERROR) break;
    ++row_index;
  }
  if (status != LXW_NO_ERROR) {
    workbook_close(workbook);
    throw write_failure(target, lxw_strerror(status));
  }

  errno = 0;
  status = workbook_close(workbook);
  if (status != LXW_NO_ERROR) {
    int error_number = errno;
    std::string reason = error_number != 0 ? system_reason(error_number) : lxw_strerror(status);
    throw write_failure(target, reason);
  }
}

}  // namespace

void save_excel(const HsnTable& table, const std::filesystem::path& path) {
  // Checked before anything touches the disk: the library's own messages for these are codes.
  if (table.size() > MAX_DATA_ROWS) {
    throw write_failure(path, "a worksheet holds at most 1048575 rows, and " +
                                  std::to_string(table.size()) + " were to be exported");
  }
  for (const HsnRow& row : table) {
    for (const std::string_view cell : {row.hsn, row.description, row.rate}) {
      if (cell.size() > MAX_CELL_CHARS && utf8_length(cell) > MAX_CELL_CHARS) {
        throw write_failure(path,
                            "row " + std::to_string(row.row_number) +
                                " holds a text longer than the 32767 characters a cell can take");
      }
    }
  }

  // The rename would replace a link, and a file the user may not write, where writing into the
  // file itself would follow the link or be refused: export does what that write would.
  std::error_code ignored;
  const std::filesystem::path target = std::filesystem::is_symlink(path, ignored)
                                           ? std::filesystem::weakly_canonical(path, ignored)
                                           : path;
  if (target.empty()) throw write_failure(path, system_reason(ELOOP));
  if (std::filesystem::exists(target, ignored) && ::access(target.c_str(), W_OK) != 0) {
    throw write_failure(path, system_reason(errno));
  }

  TemporaryFile temporary(make_temporary_beside(target, path));
  write_workbook(table, temporary.path(), path);
  if (std::rename(temporary.path().c_str(), target.c_str()) != 0) {
    throw write_failure(path, system_reason(errno));
  }
  temporary.release();
}

}  // namespace tarivo
