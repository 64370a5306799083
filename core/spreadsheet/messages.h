// The messages that reading a workbook fails with, one constant each, shared by every layer of
// the reader so that none of them needs the reader's public face.
#pragma once

#include <string_view>

namespace tarivo {

// Each "{}" is filled in order with the detail named beside it.

// {} the path, {} the system's reason ("No such file or directory").
inline constexpr std::string_view CANNOT_OPEN_MESSAGE = "Cannot open the file \"{}\": {}.";
// An .xls encrypted with a password other than Excel's default, or an .xlsx that a password
// encrypted into a compound file.
inline constexpr std::string_view PASSWORD_PROTECTED_MESSAGE =
    "This workbook is protected with a password: remove the password in the spreadsheet program "
    "and upload it again.";
// {} what is wrong ("a sector chain loops").
inline constexpr std::string_view DAMAGED_COMPOUND_FILE_MESSAGE =
    "The workbook is damaged: its Excel 97-2003 (.xls) compound file cannot be read ({}).";
// A compound file without a workbook stream: a Word or PowerPoint 97-2003 file, say.
inline constexpr std::string_view NO_WORKBOOK_STREAM_MESSAGE =
    "This file is not an Excel workbook: it is an Office 97-2003 file (.doc, .ppt or similar) "
    "that holds no workbook.";
// {} what is wrong ("a record runs past the end of the workbook stream").
inline constexpr std::string_view DAMAGED_RECORDS_MESSAGE =
    "The workbook is damaged: its Excel 97-2003 (.xls) records cannot be read ({}).";
// {} the version the workbook stream declares, in hexadecimal ("0x0400").
inline constexpr std::string_view UNSUPPORTED_BIFF_MESSAGE =
    "This .xls workbook was saved in a format older than Excel 95 (version {}), which cannot be "
    "read: open it in a spreadsheet program, save it as an Excel workbook (.xlsx) and upload "
    "that.";
// A bare worksheet stream of Excel 2.x to 4.0, which keeps one sheet without a compound file.
inline constexpr std::string_view OLD_WORKSHEET_MESSAGE =
    "This is an Excel 2.x-4.0 worksheet (.xls), a format older than Excel 95 that cannot be "
    "read: open it in a spreadsheet program, save it as an Excel workbook (.xlsx) and upload "
    "that.";
// A compound file whose workbook stream holds a chart alone, as an embedded chart object does.
inline constexpr std::string_view CHART_ONLY_MESSAGE =
    "This .xls file holds a chart alone, not a worksheet of cells: open it in a spreadsheet "
    "program, save the data as an Excel workbook (.xlsx) and upload that.";
// {} the code page number ("1361").
inline constexpr std::string_view UNKNOWN_CODE_PAGE_MESSAGE =
    "The workbook cannot be read: its text is written in the code page {}, which this reader "
    "does not know.";
// {} the bound in MiB.
inline constexpr std::string_view XLS_TOO_LARGE_MESSAGE =
    "The workbook is refused: the .xls file is larger than {} MiB, more than this reader "
    "accepts.";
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
// {} the package's main part ("visio/document.xml").
inline constexpr std::string_view NOT_A_WORKBOOK_MESSAGE =
    "This file is not an Excel workbook: its main part \"{}\" is not a workbook.";
// Office packages that are no workbook, told apart so that the user knows what to upload instead.
inline constexpr std::string_view OPENDOCUMENT_SPREADSHEET_MESSAGE =
    "This is an OpenDocument spreadsheet (.ods), not an Excel workbook: "
    "save it as .xlsx and upload that.";
inline constexpr std::string_view WORD_DOCUMENT_MESSAGE =
    "This is a Word document (.docx), not an Excel workbook: "
    "upload the Excel workbook (.xlsx) that holds the code list.";
inline constexpr std::string_view POWERPOINT_PRESENTATION_MESSAGE =
    "This is a PowerPoint presentation (.pptx), not an Excel workbook: "
    "upload the Excel workbook (.xlsx) that holds the code list.";
inline constexpr std::string_view NO_WORKSHEET_MESSAGE = "The workbook holds no worksheet.";
// {} a sheet's relationship id ("rId3").
inline constexpr std::string_view UNKNOWN_SHEET_MESSAGE =
    "The workbook is damaged: it lists a sheet whose relationship \"{}\" is missing.";
// {} the part, {} the line, {} expat's reason ("mismatched tag").
inline constexpr std::string_view MALFORMED_XML_MESSAGE =
    "The workbook is damaged: the part \"{}\" holds malformed XML at line {} ({}).";
// {} the part, {} the encoding its XML declaration names ("x-unknown").
inline constexpr std::string_view UNKNOWN_ENCODING_MESSAGE =
    "The workbook cannot be read: the part \"{}\" is written in the text encoding \"{}\", which "
    "this reader does not know.";
// {} the part, {} the encoding its XML declaration names ("Shift_JIS").
inline constexpr std::string_view INVALID_ENCODED_TEXT_MESSAGE =
    "The workbook is damaged: the part \"{}\" holds bytes that are not text in its encoding "
    "\"{}\".";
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
// {} the cell ("A1"), {} its stored value ("1E999").
inline constexpr std::string_view NUMBER_TOO_LARGE_MESSAGE =
    "The workbook is damaged: cell {} holds the number \"{}\", which is larger than any number a "
    "spreadsheet can hold.";
// {} the cell ("B7"), {} the most characters a cell holds (32767).
inline constexpr std::string_view CELL_TOO_LONG_MESSAGE =
    "The workbook is refused: cell {} holds more than {} characters, more than a spreadsheet cell "
    "can hold.";
// {} the cell, {} the index, {} how many shared strings there are.
inline constexpr std::string_view SHARED_STRING_INDEX_MESSAGE =
    "The workbook is damaged: cell {} refers to shared string {}, but the workbook holds only {} "
    "shared strings.";

}  // namespace tarivo
