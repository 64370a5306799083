// A streaming reader for the first worksheet of an Office Open XML workbook (.xlsx).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

#include "core/cell_value.h"

namespace tarivo {

// One non-empty cell of a worksheet row: its 0-based column (A is 0) and its value.
struct SheetCell {
  std::uint32_t column = 0;
  CellValue value;
};

// One worksheet row: its 0-based row index and its cells in column order. Rows that the sheet
// does not store are not delivered.
struct SheetRow {
  std::uint32_t index = 0;
  std::span<const SheetCell> cells;
};

// Called once per stored row, in sheet order. The row's cells live only for the call.
using RowHandler = std::function<void(const SheetRow& row)>;

// Reads the first worksheet that is not hidden (the first worksheet when every one is hidden) of
// the workbook at `path` and hands its rows to `on_row`. Writes nothing.
// Throws Error with a sentence for the user when the file cannot be opened (with the system's
// reason), is not a workbook, is a legacy .xls or an encrypted workbook, lacks a part, holds
// malformed XML (naming the part and line), or exceeds the reader's size and depth bounds.
//   read_first_worksheet("codes.xlsx", [](const SheetRow& row) { ... });
void read_first_worksheet(const std::filesystem::path& path, const RowHandler& on_row);

// The same for a workbook held in memory; used by the fuzzer and tests.
void read_first_worksheet_from_memory(std::span<const std::byte> bytes, const RowHandler& on_row);

}  // namespace tarivo
