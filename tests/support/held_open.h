// A file that another program holds open, for tests of what Windows refuses to replace.
#pragma once

#ifdef _WIN32
#include <windows.h>

#include <filesystem>

namespace tarivo::test_support {

// Holds the existing file at `path` open, as CreateFileW opens it with `access` (GENERIC_READ)
// and `sharing` (0 for none, FILE_SHARE_READ as Excel shares a workbook it shows), for as long
// as it lives.
//   HeldOpen excel(temp / "out.xlsx", GENERIC_READ, FILE_SHARE_READ);
class HeldOpen {
 public:
  HeldOpen(const std::filesystem::path& path, DWORD access, DWORD sharing)
      : handle_(::CreateFileW(path.c_str(), access, sharing, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;
  ~HeldOpen() {
    if (held()) ::CloseHandle(handle_);
  }
  // Whether the file could be opened.
  bool held() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

}  // namespace tarivo::test_support

#endif
