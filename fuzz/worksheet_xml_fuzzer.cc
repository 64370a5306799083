// Fuzzes the worksheet XML handler: libFuzzer's entry to load_worksheet_xml, whose body the replay
// test shares.
#include <cstddef>
#include <cstdint>

#include "fuzz/xml_fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tarivo::fuzzing::load_worksheet_xml({data, size});
  return 0;
}
