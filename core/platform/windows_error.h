// Windows' error codes as std::system_error, with the system's own words for each.
#pragma once

#include <string>
#include <system_error>

namespace tarivo::platform {

// The category of GetLastError's codes. Its messages are the system's, in UTF-8 and without
// the closing full stop, since the messages that quote them add their own.
const std::error_category& windows_category();

// Throws std::system_error for `code`, a value of GetLastError. The codes that mean the same as
// an errno value (a missing file, a refusal, a full disk) throw that value, so that callers and
// messages treat them as on any other system.
[[noreturn]] void throw_windows_error(unsigned long code);

}  // namespace tarivo::platform
