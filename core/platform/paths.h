// File names as the rest of Tarivo handles them: UTF-8 text, and the one way to open a file by
// name and to size it once open. On Windows a path is UTF-16 and the C library's narrow calls take
// the ANSI code page, which cannot name a folder in Hindi; these calls take the wide route there.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace tarivo::platform {

// The name of `path` in UTF-8, for messages and for libraries that take UTF-8 names (libzip).
//   utf8_path(L"C:\\बिल\\hsn.xlsx") == "C:\\बिल\\hsn.xlsx"
std::string utf8_path(const std::filesystem::path& path);

// Opens the file at `path` for reading bytes, as std::fopen(…, "rb") does: nullptr with errno
// set when it cannot, EISDIR for a folder on Windows too.
std::FILE* open_for_reading(const std::filesystem::path& path);

// The size in bytes of the open `file`, as the system records it now (fstat, or _fstat64 on
// Windows), whatever its position and whatever its name has since come to name; nothing when the
// system cannot tell. Reads and moves nothing.
//   size_of_open_file(open_for_reading("codes.xlsx")) == 48213
std::optional<std::uint64_t> size_of_open_file(std::FILE* file);

}  // namespace tarivo::platform
