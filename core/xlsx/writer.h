// Writing a table to a new Office Open XML workbook (.xlsx): the one entry to core/xlsx/ for
// writing.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/hsn_table.h"
#include "core/progress.h"

namespace tarivo {

// The failure of an export: the path, then the system's reason.
//   "Couldn't write \"/home/me/milk.xlsx\": Permission denied."
inline constexpr std::string_view WRITE_FAILED_MESSAGE = "Couldn't write \"{}\": {}.";

// Writes `table` to `path` as a one-sheet workbook: the header row "HSN", "Description", "Rate",
// then one row of text cells per table row, as stored. Replaces the file at `path` only once the
// whole workbook is written, so a failed write leaves it as it was.
// `progress`, when given, is called with the rows written so far and the table's size about once
// per 10,000 rows. Whatever it throws stops the export, leaves the file at `path` as it was and
// no temporary file behind, and reaches the caller unchanged.
// Throws Error with the system's reason when the file cannot be written.
//   save_excel(results, "/home/me/milk.xlsx");
void save_excel(const HsnTable& table, const std::filesystem::path& path,
                const ProgressCallback& progress = {});

}  // namespace tarivo
