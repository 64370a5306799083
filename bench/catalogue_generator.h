// Deterministic, realistic catalogue workbooks for benchmarks and the shipped example.
//
// Every row of a generated catalogue comes from one seeded stream, so a given row count always
// gives the same cells. The codes are hierarchical, as in real lists: a 4-digit heading, then its
// 6-digit subheadings (some left out) with their 8-digit items, the last of a group often an
// "other" row; once the code space is spent it starts again, so large catalogues repeat codes.
// Code cells are mostly text with leading zeros, some numbers, some invalid ('N/A', 5 or 7
// digits, blank); descriptions of 10 to 250 characters (mean near 55) from the vocabulary of real
// goods, "other" rows short, a few with accents, Devanagari or typographic apostrophes and a few
// with stray whitespace; rates as text ('18%') and as numbers (18, 0.18).
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/cell_value.h"
#include "core/hsn_table.h"

namespace tarivo {

// The header row of every generated workbook.
inline constexpr const char* GENERATED_HEADERS[3] = {"HSN Code", "Description of Goods",
                                                     "GST Rate (%)"};

// What the parts of a generated workbook are written with.
inline constexpr const char* XML_DECLARATION =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
inline constexpr const char* MAIN_NAMESPACE =
    "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr const char* RELATIONSHIPS_NAMESPACE =
    "http://schemas.openxmlformats.org/package/2006/relationships";
// A relationship's type is this followed by its kind ("worksheet").
inline constexpr const char* RELATIONSHIP_TYPES =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Writes `parts` (name, content) as a zip package at `path`, deflated at zlib's default level,
// the same byte for byte each time. Throws Error when the file cannot be written.
void write_package(const std::filesystem::path& path,
                   const std::vector<std::pair<const char*, std::string>>& parts);

// One generated data row as the workbook stores it; a missing cell is left out of the sheet.
struct GeneratedRow {
  CellValue code;
  CellValue description;
  CellValue rate;
};

// Calls `on_row` for each of `rows` generated data rows, in order. The same `rows` always gives
// the same sequence, and a longer sequence begins with every shorter one.
void generate_rows(std::size_t rows, const std::function<void(const GeneratedRow&)>& on_row);

// Returns the catalogue that loading the generated workbook of `rows` data rows gives: each row
// through the import rule (import_row), the rows without a valid code dropped, numbered 0, 1,
// 2, ...
//   generate_catalogue(20000) == load_excel(catalogue_workbook(20000))
HsnTable generate_catalogue(std::size_t rows);

// Writes the generated workbook of `rows` data rows (plus the header row) to `path`, with shared
// strings as spreadsheet programs write them. Throws Error when the file cannot be written.
void write_catalogue_workbook(std::size_t rows, const std::filesystem::path& path);

// Returns the path of the generated workbook of `rows` data rows in the system's temporary
// folder, writing it on first use; later calls and later runs reuse the file.
std::filesystem::path catalogue_workbook(std::size_t rows);

}  // namespace tarivo
