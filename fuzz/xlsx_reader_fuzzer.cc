// Fuzzes the workbook reader through its in-memory entry. A tarivo::Error is a normal outcome
// (the input is refused with a message); crashes, hangs, leaks and sanitizer reports are bugs.
// The same function replays saved inputs under any compiler
// (tests/core/spreadsheet/reader_fuzz_replay_test.cc).
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/error.h"
#include "core/spreadsheet/reader.h"
#include "fuzz/touch_cells.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Inputs are capped by libFuzzer's -max_len (200000 lets whole real workbooks in); the reader
  // bounds what they inflate to, so no cap is needed here.
  std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
  std::size_t seen = 0;
  try {
    tarivo::read_first_worksheet_from_memory(
        bytes, [&](const tarivo::SheetRow& row) { seen += tarivo::fuzzing::touch_cells(row); });
  } catch (const tarivo::Error&) {
    // A refused input: the reader's normal answer to a damaged or hostile workbook.
  }
  return seen == SIZE_MAX ? 1 : 0;
}
