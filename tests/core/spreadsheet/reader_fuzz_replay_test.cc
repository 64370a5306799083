// Replays a reader fuzzer's seeds and every input it found a fault with through the fuzz target
// itself, so the faults stay fixed under any compiler and in the sanitizer build. Built once per
// target: TARIVO_FUZZER names it, and its inputs are in tests/data/fuzz/<fuzzer>/.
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

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ReaderFuzzReplay, EverySavedInputIsReadOrRefusedWithoutFault) {
  std::size_t replayed = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(
           test_support::test_data_dir() / "fuzz" / TARIVO_FUZZER)) {
    if (!entry.is_regular_file()) continue;
    SCOPED_TRACE(entry.path().string());
    std::vector<std::uint8_t> bytes = read_bytes(entry.path());
    // Faults show as sanitizer reports or crashes; an input the reader refuses is a normal end.
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
    ++replayed;
  }
  EXPECT_GE(replayed, 4u) << "the seeds are in tests/data/fuzz/" TARIVO_FUZZER "/seeds";
}

}  // namespace
}  // namespace tarivo
