// File names as the rest of Tarivo handles them: UTF-8 text. On Windows a path is UTF-16 and the
// C library's narrow calls take the ANSI code page, which cannot name a folder in Hindi; these
// calls are the only ones that open a file by name, and they take the wide route there.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace tarivo::platform {

// The name of `path` in UTF-8, for messages and for libraries that take UTF-8 names (libzip).
//   utf8_path(L"C:\\बिल\\hsn.xlsx") == "C:\\बिल\\hsn.xlsx"
std::string utf8_path(const std::filesystem::path& path);

// Opens the file at `path` for reading bytes, as std::fopen(…, "rb") does: nullptr with errno
// set when it cannot, EISDIR for a folder on Windows too.
std::FILE* open_for_reading(const std::filesystem::path& path);

}  // namespace tarivo::platform
