// A streaming reader for the first worksheet of an Office Open XML workbook (.xlsx), and the
// messages it fails with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>

#include "core/cell_value.h"

namespace tarivo {

// One non-empty cell of a worksheet row: its 0-based column (A is 0, XFD is 16383) and its value.
// Cells arrive as:
//   shared or inline string, formula string result   text (rich-text runs joined, phonetic
//                                                    runs left out, _xHHHH_ escapes decoded)
//   <v>8471</v> (an integer literal)                 whole number (floating beyond int64)
//   <v>18.5</v>, <v>1E3</v>                          floating number
//   number with a date or time number format         date-time in the workbook's 1900 or 1904
//                                                    date system, rounded to the second
//   number with an elapsed-time format ([h]:mm:ss)   the number: a duration is no point in time
//   t="d" (ISO 8601)                                 date-time
//   t="b"                                            truth value
//   t="e" (error)                                    its text, e.g. "#N/A"
// Cells without a value (formatting only, a formula without a cached result) are not delivered.
struct SheetCell {
  std::uint32_t column = 0;
  CellValue value;
};

// One worksheet row: its 0-based row index and its cells in column order. Rows that hold no
// value are not delivered.
struct SheetRow {
  std::uint32_t index = 0;
  std::span<const SheetCell> cells;
};

// Called once per row that holds a value, in sheet order. The row's cells live only for the call.
// An exception thrown by the handler stops the read and reaches the caller unchanged.
using RowHandler = std::function<void(const SheetRow& row)>;

// Reads the first worksheet that is not hidden (the first worksheet when every one is hidden;
// chartsheets never count) of the workbook at `path` and hands its rows to `on_row`. The sheet
// is streamed: memory grows with the strings kept, not with the size of the XML. Writes nothing.
// Throws Error with one of the messages below when the file cannot be opened (with the system's
// reason), is not a workbook, is a legacy .xls or an encrypted workbook, is damaged or lacks a
// part, holds malformed XML (naming the part and line), or exceeds the reader's size and depth
// bounds.
//   read_first_worksheet("codes.xlsx", [](const SheetRow& row) { ... });
void read_first_worksheet(const std::filesystem::path& path, const RowHandler& on_row);

// The same for a workbook held in memory (the fuzzer's entry). `bytes` must outlive the call.
void read_first_worksheet_from_memory(std::span<const std::byte> bytes, const RowHandler& on_row);

// The reader's failure messages. Each "{}" is filled in order with the detail named beside it.

// {} the path, {} the system's reason ("No such file or directory").
inline constexpr std::string_view CANNOT_OPEN_MESSAGE = "Cannot open the file \"{}\": {}.";
// Both legacy .xls workbooks and encrypted workbooks are OLE2 compound files.
inline constexpr std::string_view LEGACY_OR_ENCRYPTED_MESSAGE =
    "This file is a legacy Excel 97-2003 workbook (.xls) or an encrypted, password-protected "
    "workbook, which cannot be read. Open it in a spreadsheet program and save it as an Excel "
    "workbook (.xlsx) without a password.";
inline constexpr std::string_view NOT_A_ZIP_MESSAGE =
    "This file is not an Excel workbook (.xlsx): it is not a zip package.";
inline constexpr std::string_view TRUNCATED_ZIP_MESSAGE =
    "The workbook is damaged: its zip package is truncated or incomplete.";
// {} libzip's reason.
inline constexpr std::string_view DAMAGED_ZIP_MESSAGE =
    "The workbook is damaged: its zip package cannot be read ({}).";
// {} the part, {} libzip's reason ("CRC error").
inline constexpr std::string_view UNREADABLE_PART_MESSAGE =
    "The workbook is damaged: the part \"{}\" cannot be read ({}).";
// {} the part.
inline constexpr std::string_view MISSING_PART_MESSAGE =
    "The workbook is damaged: the part \"{}\" is missing.";
inline constexpr std::string_view NO_WORKBOOK_PART_MESSAGE =
    "This file is not an Excel workbook: its package names no workbook part.";
// {} the package's main part ("ppt/presentation.xml").
inline constexpr std::string_view NOT_A_WORKBOOK_MESSAGE =
    "This file is not an Excel workbook: its main part \"{}\" is not a workbook.";
inline constexpr std::string_view NO_WORKSHEET_MESSAGE = "The workbook holds no worksheet.";
// {} a sheet's relationship id ("rId3").
inline constexpr std::string_view UNKNOWN_SHEET_MESSAGE =
    "The workbook is damaged: it lists a sheet whose relationship \"{}\" is missing.";
// {} the part, {} the line, {} expat's reason ("mismatched tag").
inline constexpr std::string_view MALFORMED_XML_MESSAGE =
    "The workbook is damaged: the part \"{}\" holds malformed XML at line {} ({}).";
// {} the part.
inline constexpr std::string_view DOCTYPE_MESSAGE =
    "The workbook is refused as unsafe: the part \"{}\" declares a document type or entities, "
    "which workbooks never do.";
// {} the part, {} the depth bound.
inline constexpr std::string_view TOO_DEEP_MESSAGE =
    "The workbook is refused as unsafe: the part \"{}\" nests XML elements more than {} levels "
    "deep.";
// {} the bound in MiB.
inline constexpr std::string_view TOO_LARGE_MESSAGE =
    "The workbook is refused: its parts inflate to more than {} MiB, more than this reader "
    "accepts.";
// {} the part, {} the ratio bound.
inline constexpr std::string_view ZIP_BOMB_MESSAGE =
    "The workbook is refused as unsafe: the part \"{}\" inflates to more than {} times its "
    "compressed size.";
// {} the part, {} the position as written ("XFE1", "0", "A99999999").
inline constexpr std::string_view INVALID_POSITION_MESSAGE =
    "The workbook is damaged: the part \"{}\" holds the invalid cell position \"{}\" (a "
    "worksheet has rows 1 to 1048576 and columns A to XFD).";
// {} the cell ("B7"), {} its stored value, {} what it should be ("number").
inline constexpr std::string_view INVALID_VALUE_MESSAGE =
    "The workbook is damaged: cell {} holds \"{}\", which is not a valid {}.";
// {} the cell, {} the index, {} how many shared strings there are.
inline constexpr std::string_view SHARED_STRING_INDEX_MESSAGE =
    "The workbook is damaged: cell {} refers to shared string {}, but the workbook holds only {} "
    "shared strings.";

}  // namespace tarivo
