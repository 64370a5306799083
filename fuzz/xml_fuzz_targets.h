// The bodies of the XML-level fuzz targets: each wraps its input into a valid workbook package in
// memory and loads the catalogue from it, so that mutations reach the XML handlers instead of dying
// at the zip layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace tarivo::fuzzing {

// Loads the catalogue of a workbook whose worksheet part xl/worksheets/sheet1.xml is `input`, with
// fixed shared-string and styles parts that the worksheet may refer to; an odd-length input makes
// it a 1904 date-system workbook. Returns the number of catalogue rows, or nothing when the
// workbook is refused, which is a normal end. Aborts with a message on stderr when a catalogue row
// breaks an invariant: a code that is not 4, 6 or 8 digits, or row numbers other than 0, 1, 2, ...
//   load_worksheet_xml(bytes of "<worksheet ...><sheetData>...</sheetData></worksheet>") == 3
std::optional<std::size_t> load_worksheet_xml(std::span<const std::uint8_t> input);

// The separator between the two parts in an input of load_shared_parts_xml.
inline constexpr char PART_SEPARATOR[] = "\n<!--styles-->\n";

// Loads the catalogue of a workbook whose shared-strings part is `input` up to the first
// PART_SEPARATOR and whose styles part is the rest (the fixed one without a separator), read
// through a fixed worksheet that refers to the first shared strings and cell styles. The date
// system, the result, the failures and the invariants are those of load_worksheet_xml.
//   load_shared_parts_xml(bytes of "<sst ...>...</sst>\n<!--styles-->\n<styleSheet ...>...")
std::optional<std::size_t> load_shared_parts_xml(std::span<const std::uint8_t> input);

}  // namespace tarivo::fuzzing
