// Windows' error codes as the rest of Tarivo reads them: errno values where they mean the same,
// the system's sentence otherwise, and one plain sentence for a file open in another program.
#include "core/platform/windows_error.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <system_error>

#include "core/utf8.h"

namespace tarivo::platform {
namespace {

// Each code is checked along both paths it can reach a caller: the returned error_code and the
// code carried by the thrown std::system_error. A code with no errno counterpart stays in
// windows_category with its own number.
TEST(WindowsErrorCode, GivesTheErrnoValueWhereOneMeansTheSame) {
  const struct Case {
    const char* name;
    DWORD code;
    std::error_code expected;
  } cases[] = {
      {"a missing file", ERROR_FILE_NOT_FOUND,
       std::make_error_code(std::errc::no_such_file_or_directory)},
      {"a missing folder", ERROR_PATH_NOT_FOUND,
       std::make_error_code(std::errc::no_such_file_or_directory)},
      {"a missing drive", ERROR_INVALID_DRIVE,
       std::make_error_code(std::errc::no_such_file_or_directory)},
      {"a refusal", ERROR_ACCESS_DENIED, std::make_error_code(std::errc::permission_denied)},
      {"a full disk", ERROR_DISK_FULL, std::make_error_code(std::errc::no_space_on_device)},
      {"a full disk, as a handle finds it", ERROR_HANDLE_DISK_FULL,
       std::make_error_code(std::errc::no_space_on_device)},
      {"a write-protected disk", ERROR_WRITE_PROTECT,
       std::make_error_code(std::errc::read_only_file_system)},
      {"too long a name", ERROR_FILENAME_EXCED_RANGE,
       std::make_error_code(std::errc::filename_too_long)},
      {"a file open elsewhere has no errno value", ERROR_SHARING_VIOLATION,
       std::error_code(ERROR_SHARING_VIOLATION, windows_category())},
      {"nor has a device that is not ready", ERROR_NOT_READY,
       std::error_code(ERROR_NOT_READY, windows_category())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(windows_error_code(c.code), c.expected);
    try {
      throw_windows_error(c.code);
    } catch (const std::system_error& error) {
      EXPECT_EQ(error.code(), c.expected);
    }
  }
}

TEST(WindowsCategory, SaysPlainlyThatAFileIsOpenInAnotherProgram) {
  // The three codes share one sentence. The cast is needed because message takes an int while the
  // codes are DWORD.
  for (const DWORD code : {ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION, ERROR_USER_MAPPED_FILE}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(windows_category().message(static_cast<int>(code)),
              "The file is open in another program");
  }
}

TEST(WindowsCategory, GivesTheSystemsSentenceInUtf8WithoutTheClosingFullStop) {
  // The messages quote the sentence and add their own full stop.
  int sentences = 0;
  // Codes the system has no sentence for get the "Windows error N" fallback, which the loop leaves
  // out of the count in sentences.
  for (int code = 1; code < 1400; ++code) {
    const std::string message = windows_category().message(code);
    SCOPED_TRACE(code);
    SCOPED_TRACE(message);
    // This is an assertion rather than an expectation so that the test stops before message.back()
    // below is called on an empty string.
    ASSERT_FALSE(message.empty());
    EXPECT_TRUE(is_valid_utf8(message));
    EXPECT_FALSE(message.ends_with('.'));
    // The message must be a single line with no trailing space, since callers quote it inside
    // their own sentence.
    EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos);
    EXPECT_NE(message.back(), ' ');
    if (!message.starts_with("Windows error ")) ++sentences;
  }
  EXPECT_GT(sentences, 100) << "the system's own sentences, not only the fallback";
  // 0x2000'0000 is 536870912 in decimal, so the fallback writes the code in decimal. The code also
  // lies outside the range the loop scans.
  EXPECT_EQ(windows_category().message(0x2000'0000), "Windows error 536870912");
}

}  // namespace
}  // namespace tarivo::platform
