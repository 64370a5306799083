/*
 * Turns the TARIVO_TEST_DATA and TARIVO_SHARED_DATA macros into paths, and joins relative names
 * onto the shared folder.
 */
#include "tests/support/test_data.h"

namespace tarivo::test_support {

std::filesystem::path test_data_dir() { return TARIVO_TEST_DATA; }

std::filesystem::path shared_data_dir() { return TARIVO_SHARED_DATA; }

std::filesystem::path shared_data(std::string_view relative) {
  return shared_data_dir() / relative;
}

}  // namespace tarivo::test_support
