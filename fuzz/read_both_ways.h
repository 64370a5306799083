// Reads a workbook through the fast XML scanner and through expat alone, for the differential
// test and fuzzer that require the two to agree.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <variant>

#include "core/cell_value.h"
#include "core/error.h"
#include "core/spreadsheet/xlsx/package.h"
#include "core/spreadsheet/xlsx/reader.h"

namespace tarivo::xlsx {

// Everything the reader delivers for the workbook `bytes`, as text: each row with each cell's
// column, kind, text form and shared-string index, or the message the read fails with (after the
// rows delivered before it). `fast` lets the package use the fast scanner.
//   read_outcome(bytes, true) == read_outcome(bytes, false) for every workbook
inline std::string read_outcome(std::span<const std::byte> bytes, bool fast) {
  std::string out;
  try {
    Package package = Package::open_memory(bytes);
    package.use_fast_scanner(fast);
    read_package(package,
                 [&](const SheetRow& row) {
                   out += "row " + std::to_string(row.index) + ":";
                   for (const SheetCell& cell : row.cells) {
                     out += " " + std::to_string(cell.column) + "/" +
                            std::to_string(cell.value.value().index()) + "/" +
                            text_form(cell.value) + "/" + std::to_string(cell.shared_string);
                   }
                   out += "\n";
                 },
                 {});
  } catch (const Error& error) {
    out += std::string("error: ") + error.what() + "\n";
  }
  return out;
}

}  // namespace tarivo::xlsx
