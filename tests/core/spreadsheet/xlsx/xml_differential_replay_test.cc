// Replays the differential fuzzer's seeds and every input it found a disagreement with
// (tests/data/fuzz/xml_differential_fuzzer) through the fuzz target itself, which aborts when the
// fast scanner and expat disagree.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/support/test_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace tarivo {
namespace {

TEST(XmlDifferentialReplay, EverySavedInputReadsTheSameBothWays) {
  std::size_t replayed = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(
           test_support::test_data_dir() / "fuzz" / "xml_differential_fuzzer")) {
    if (!entry.is_regular_file()) continue;
    SCOPED_TRACE(entry.path().string());
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
    ++replayed;
  }
  EXPECT_GT(replayed, 0u) << "the seeds are in tests/data/fuzz/xml_differential_fuzzer";
}

}  // namespace
}  // namespace tarivo
