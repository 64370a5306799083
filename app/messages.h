// Every text the window shows, one constant each, and the line it writes when a handler fails;
// "%1", "%2" and "%3" stand for the values filled in, in that order:
//   QString::fromLatin1(FOUND_STATUS).arg(3) == "Found 3 matching rows."
// The progress dialog's "Cancel" stays with that dialog, in work_progress.h.
#pragma once

namespace tarivo {

// The window's title and the texts of its header and control band.
inline constexpr char APP_TITLE[] = "Tarivo";
inline constexpr char START_STATUS[] = "Upload Excel to begin.";
inline constexpr char UPLOAD_BUTTON_TEXT[] = "Upload Excel";
inline constexpr char SEARCH_LABEL_TEXT[] = "Search:";
inline constexpr char STRICT_CHECK_TEXT[] = "Strict whole-word (Press Enter)";
inline constexpr char EXPORT_BUTTON_TEXT[] = "Export Results";
inline constexpr char COPY_BUTTON_TEXT[] = "Copy Selected";

// What a screen reader says for the controls whose text does not say it, and what the strict box
// and the list do.
inline constexpr char QUERY_ACCESSIBLE_NAME[] = "Search";
inline constexpr char TREE_ACCESSIBLE_NAME[] = "Results";
inline constexpr char DETAIL_ACCESSIBLE_NAME[] = "Details";
inline constexpr char STATUS_ACCESSIBLE_DESCRIPTION[] = "Status";
inline constexpr char STRICT_ACCESSIBLE_DESCRIPTION[] =
    "When ticked, the list changes when you press Return and shows rows that hold the query as "
    "whole words. When not ticked, the list follows every key you type.";
inline constexpr char TREE_ACCESSIBLE_DESCRIPTION[] =
    "Each row holds an HSN code, its description and its GST rate. The selected row is shown in "
    "Details and copied by Copy Selected.";

// The upload: the file dialog, the status and the boxes after a load.
inline constexpr char OPEN_DIALOG_TITLE[] = "Select Excel File";
inline constexpr char OPEN_DIALOG_FILTER[] = "Excel Files (*.xlsx *.xls)";
inline constexpr char LOADED_STATUS[] = "Loaded %1 valid rows from Excel.";
inline constexpr char UPLOAD_SUCCESS_TITLE[] = "Upload Successful";
inline constexpr char UPLOAD_SUCCESS_TEXT[] = "Loaded %1 rows.\n\nSample:\n%2";
inline constexpr char LOAD_ERROR_TITLE[] = "Load Error";
inline constexpr char LOAD_FAILED_STATUS[] = "Failed to load Excel. Please check column headers.";

// The status after a search.
inline constexpr char NO_MATCHES_STATUS[] = "No matches found.";
inline constexpr char FOUND_STATUS[] = "Found %1 matching rows.";
// The last line of the tooltip of a row whose matches are not marked, since finding them ran past
// the search's time limit.
inline constexpr char MARKS_CUT_SHORT_TEXT[] =
    "The matches in this row are not marked: finding them took too long.";

// The detail box, and the copy: its box when no row is selected, the line it copies, its status.
inline constexpr char DETAIL_TEXT[] = "HSN: %1\nRate: %2\n\nDescription:\n%3";
inline constexpr char COPY_TITLE[] = "Copy";
inline constexpr char NOTHING_SELECTED_TEXT[] = "Please select a row to copy.";
inline constexpr char COPY_LINE[] = "HSN: %1 | Rate: %2 | Description: %3";
inline constexpr char COPIED_STATUS[] = "Copied selected row to clipboard.";

// The export: its box when there is nothing to write, the save dialog, the box and status after.
inline constexpr char EXPORT_TITLE[] = "Export";
inline constexpr char NO_DATA_TEXT[] = "No data to export.";
inline constexpr char SAVE_DIALOG_FILTER[] = "Excel Files (*.xlsx)";
inline constexpr char SAVE_DEFAULT_SUFFIX[] = "xlsx";
inline constexpr char EXPORT_SUCCESS_TITLE[] = "Export Successful";
inline constexpr char EXPORT_SUCCESS_TEXT[] = "Exported %1 rows to:\n%2";
inline constexpr char EXPORTED_STATUS[] = "Exported %1 rows successfully.";
inline constexpr char EXPORT_ERROR_TITLE[] = "Export Error";

// The progress dialog's text (UTF-8) while a workbook loads and while an export is written.
inline constexpr char LOADING_PROGRESS_TEXT[] = "Loading codes…";
inline constexpr char EXPORTING_PROGRESS_TEXT[] = "Exporting rows…";

// The line written to standard error when a handler fails: the handler's name, then the reason.
inline constexpr char HANDLER_FAILED_REPORT[] = "Tarivo: %1 failed: %2";
// The reason given when a handler fails with something that is not an exception object.
inline constexpr char UNKNOWN_FAILURE[] = "unknown error";

}  // namespace tarivo
