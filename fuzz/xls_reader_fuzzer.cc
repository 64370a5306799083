// Fuzzes the .xls reader (compound file, BIFF records, shared strings, cells) through its
// in-memory entry, bypassing the choice of format so that every input reaches it. A tarivo::Error
// is a normal outcome; crashes, hangs, leaks and sanitizer reports are bugs. The same function
// replays saved inputs under any compiler (tests/core/spreadsheet/reader_fuzz_replay_test.cc).
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/error.h"
#include "core/spreadsheet/xls/reader.h"
#include "fuzz/touch_cells.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Inputs are capped by libFuzzer's -max_len (200000 holds the seeds whole); the reader bounds
  // the file's size itself, and every table it builds is bounded by the bytes it reads.
  std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
  std::size_t seen = 0;
  try {
    tarivo::xls::read_first_worksheet(
        bytes, [&](const tarivo::SheetRow& row) { seen += tarivo::fuzzing::touch_cells(row); }, {});
  } catch (const tarivo::Error&) {
    // A refused input: the reader's normal answer to a damaged or hostile workbook.
  }
  return seen == SIZE_MAX ? 1 : 0;
}
