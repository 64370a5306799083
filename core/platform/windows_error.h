// Windows' error codes as std::system_error, with the system's own words for each.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace tarivo::platform {

// What the category says for a file that another program holds open (a sharing or lock
// violation) in place of the system's sentence, which speaks of a "process".
inline constexpr std::string_view FILE_IN_USE_TEXT = "The file is open in another program";

// The category of GetLastError's codes. Its messages are the system's, in UTF-8 and without
// the closing full stop, since the messages that quote them add their own.
const std::error_category& windows_category();

// The error code for `code`, a value of GetLastError: the codes that mean the same as an errno
// value (a missing file or folder, a refusal, a full disk) in the generic category, so that
// callers and messages treat them as on any other system, the others in windows_category().
//   windows_error_code(ERROR_PATH_NOT_FOUND) == std::errc::no_such_file_or_directory
//   windows_error_code(ERROR_SHARING_VIOLATION).message() == FILE_IN_USE_TEXT
std::error_code windows_error_code(unsigned long code);

// Throws std::system_error carrying windows_error_code(code).
[[noreturn]] void throw_windows_error(unsigned long code);

}  // namespace tarivo::platform
