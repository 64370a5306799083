// Replays a reader fuzzer's seeds and every input it found a fault with through the fuzz target
// itself, so the faults stay fixed under any compiler and in the sanitizer build. Built once per
// target: TARIVO_FUZZ_DATA names its folder of tests/data (tests/data/fuzz for the .xlsx reader,
// tests/data/xls_fuzz for the .xls reader).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/support/test_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

#ifndef TARIVO_FUZZ_DATA
#define TARIVO_FUZZ_DATA "fuzz"
#endif

namespace tarivo {
namespace {

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ReaderFuzzReplay, EverySavedInputIsReadOrRefusedWithoutFault) {
  std::size_t replayed = 0;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(testing::test_data_dir() / TARIVO_FUZZ_DATA)) {
    if (!entry.is_regular_file()) continue;
    SCOPED_TRACE(entry.path().string());
    std::vector<std::uint8_t> bytes = read_bytes(entry.path());
    // Faults show as sanitizer reports or crashes; an input the reader refuses is a normal end.
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
    ++replayed;
  }
  EXPECT_GE(replayed, 4u) << "the seeds are in tests/data/" TARIVO_FUZZ_DATA "/seeds";
}

}  // namespace
}  // namespace tarivo
