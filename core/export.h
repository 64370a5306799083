// Writing a catalogue to a new workbook (.xlsx), and the refusals an export fails with.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/hsn_table.h"
#include "core/progress.h"

namespace tarivo {

// Each reason below follows the path in "Couldn't write \"{}\": {}." (WRITE_FAILED_MESSAGE).

// {} the number of rows to export.
inline constexpr std::string_view TOO_MANY_ROWS_REASON =
    "a worksheet holds at most 1048576 rows, the header and 1048575 rows of data, and {} rows "
    "were to be exported";
// {} the table row's `row_number`.
inline constexpr std::string_view TEXT_TOO_LONG_REASON =
    "row {} holds a text longer than the 32767 characters a cell can take";
// A file the user may write in a folder the user may not: a file is replaced by renaming a
// complete new one over it, and the new one is made in the folder.
inline constexpr std::string_view FOLDER_NOT_WRITABLE_REASON =
    "Permission denied: the folder must be writable to replace a file safely";

// Writes `table` to `path` as a one-sheet workbook: the header row "HSN", "Description", "Rate",
// then one row of text cells per table row, every text exactly as stored (an empty text is a
// text cell holding empty text). A text a spreadsheet program would count as longer than 32,767
// characters (UTF-16 code units), or more rows than a worksheet holds, is refused before
// anything is written. The file at `path` is replaced only once the whole workbook is written and
// flushed to the disk, so that after a power cut it holds the old workbook or the new one; a link
// at `path` is followed and kept, also when the file it leads to does not exist yet, and a
// replaced file keeps its mode where the file system keeps modes. On Windows a replaced file
// keeps its hidden and system attributes instead, a link that leads nowhere yet is replaced by
// the file, and a file open in another program is refused before anything is written
// ("Couldn't write \"C:\\bills\\milk.xlsx\": The file is open in another program.").
//
// `progress`, when given, is called with the rows written so far and the table's size: with 0 as
// the rows are first measured (at once, then every 10,000 rows or few MiB of text), then about
// once per 10,000 rows written and at least once per 256 KiB of worksheet XML. Whatever it throws
// stops the export, leaves the file at `path` as it was and no temporary file behind, and reaches
// the caller unchanged. Throws Error (WRITE_FAILED_MESSAGE with TOO_MANY_ROWS_REASON or
// TEXT_TOO_LONG_REASON, the system's reason, FOLDER_NOT_WRITABLE_REASON, or zlib's or libzip's
// where the failure is theirs) when the file cannot be written.
//   save_excel(results, "/home/me/milk.xlsx");
void save_excel(const HsnTable& table, const std::filesystem::path& path,
                const ProgressCallback& progress = {});

}  // namespace tarivo
