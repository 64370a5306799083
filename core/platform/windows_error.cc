/*
 * Turns GetLastError codes into std::error_code values. Codes with an errno counterpart map to the
 * generic category, and the rest keep their number in a "windows" category. That category's
 * messages are the system's own text, converted to UTF-8 and trimmed, except file-in-use codes,
 * which get a fixed sentence. throw_windows_error wraps this mapping in std::system_error.
 */
#include "core/platform/windows_error.h"

#include <windows.h>

#include <string>

namespace tarivo::platform {
namespace {

class WindowsCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "windows"; }

  std::string message(int code) const override {
    // Excel holds an open workbook locked, and the system's sentence for it names a "process".
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION ||
        code == ERROR_USER_MAPPED_FILE) {
      return std::string(FILE_IN_USE_TEXT);
    }
    wchar_t* text = nullptr;
    // FormatMessageW allocates the buffer itself, so it must go back through LocalFree. When no
    // text exists, the message falls back to "Windows error N".
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0) return "Windows error " + std::to_string(code);
    std::wstring wide(text, length);
    ::LocalFree(text);
    // Trailing whitespace goes first so that the full stop it follows can be seen: "text.\r\n"
    // becomes "text." and then "text".
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ')) {
      wide.pop_back();
    }
    if (wide.ends_with(L'.')) wide.pop_back();
    // The first call only measures the UTF-8 size, and the second fills the buffer.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    if (size <= 0) return "Windows error " + std::to_string(code);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size,
                          nullptr, nullptr);
    return utf8;
  }
};

}  // namespace

const std::error_category& windows_category() {
  // A single instance, so categories compared by address match.
  static const WindowsCategory category;
  return category;
}

std::error_code windows_error_code(unsigned long code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
      return std::make_error_code(std::errc::no_such_file_or_directory);
    case ERROR_ACCESS_DENIED:
      return std::make_error_code(std::errc::permission_denied);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return std::make_error_code(std::errc::no_space_on_device);
    case ERROR_WRITE_PROTECT:
      return std::make_error_code(std::errc::read_only_file_system);
    case ERROR_FILENAME_EXCED_RANGE:
      return std::make_error_code(std::errc::filename_too_long);
    // A code with no errno counterpart keeps its number but in windows_category, so it never
    // equals a std::errc value.
    default:
      return {static_cast<int>(code), windows_category()};
  }
}

void throw_windows_error(unsigned long code) { throw std::system_error(windows_error_code(code)); }

}  // namespace tarivo::platform
