#include "core/spreadsheet/workbook_file.h"

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "core/error.h"
#include "core/platform/paths.h"
#include "core/spreadsheet/messages.h"

namespace tarivo {

namespace {

[[noreturn]] void cannot_open(const std::filesystem::path& path, int code) {
  throw Error(fill_message(CANNOT_OPEN_MESSAGE,
                           {platform::utf8_path(path), std::generic_category().message(code)}));
}

}  // namespace

WorkbookFile::WorkbookFile(std::filesystem::path path, std::FILE* stream)
    : path_(std::move(path)), stream_(stream) {}

WorkbookFile WorkbookFile::open(const std::filesystem::path& path) {
  std::FILE* stream = platform::open_for_reading(path);
  if (stream == nullptr) cannot_open(path, errno);
  WorkbookFile file(path, stream);
  // Sized from the open file, not by name, so that the size is that of the bytes read.
  file.size_ = platform::size_of_open_file(stream).value_or(0);
  file.head_size_ = std::fread(file.head_.data(), 1, file.head_.size(), stream);
  // A folder opens on POSIX systems and fails only here, with the reason "Is a directory".
  if (file.head_size_ < file.head_.size() && std::ferror(stream)) file.fail_reading(errno);
  return file;
}

void WorkbookFile::fail_reading(int error_code) const { cannot_open(path_, error_code); }

}  // namespace tarivo
