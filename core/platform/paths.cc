#include "core/platform/paths.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <system_error>

namespace tarivo::platform {

std::string utf8_path(const std::filesystem::path& path) {
  const std::u8string name = path.u8string();
  return std::string(name.begin(), name.end());
}

std::FILE* open_for_reading(const std::filesystem::path& path) {
#ifdef _WIN32
  std::FILE* file = ::_wfopen(path.c_str(), L"rb");
  // Windows' C library refuses a folder as it refuses a file the user may not read; the reason
  // that tells the two apart is the one other systems give.
  if (file == nullptr && errno == EACCES) {
    std::error_code unknown;
    errno = std::filesystem::is_directory(path, unknown) ? EISDIR : EACCES;
  }
  return file;
#else
  return std::fopen(path.c_str(), "rb");
#endif
}

std::optional<std::uint64_t> size_of_open_file(std::FILE* file) {
#ifdef _WIN32
  struct _stat64 status;
  if (::_fstat64(::_fileno(file), &status) != 0 || status.st_size < 0) return std::nullopt;
#else
  struct stat status;
  if (::fstat(::fileno(file), &status) != 0 || status.st_size < 0) return std::nullopt;
#endif
  return static_cast<std::uint64_t>(status.st_size);
}

}  // namespace tarivo::platform
