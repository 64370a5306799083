// Where the tests find their data: the project's own small fixtures and the shared real-world data.
#pragma once

#include <filesystem>
#include <string_view>

namespace tarivo::test_support {

// The project's own fixture folder, tests/data.
std::filesystem::path test_data_dir();

// The shared real-world data folder (HSN lists, workbook corpus) beside the project.
std::filesystem::path shared_data_dir();

// Returns `relative` under the shared data folder; tests that need it begin with
// TARIVO_SKIP_IF_ABSENT, since a clone outside the workplace has no such folder.
std::filesystem::path shared_data(std::string_view relative);

}  // namespace tarivo::test_support

// Skips the current test, with a message saying why, when `path` (from shared_data) is absent.
#define TARIVO_SKIP_IF_ABSENT(path)                                  \
  if (!std::filesystem::exists(path)) {                              \
    GTEST_SKIP() << "shared data not found: " << (path)              \
                 << " (this clone has no ../shared/data beside it)"; \
  }
