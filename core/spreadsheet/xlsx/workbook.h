// The workbook part and the package relationships around it: which part is the workbook, which
// sheet is read, which date system it counts in, and where its shared strings and styles are.
// Internal to the reader.
#pragma once

#include <string>

#include "core/spreadsheet/dates.h"
#include "core/spreadsheet/xlsx/package.h"

namespace tarivo::xlsx {

// What reading the first worksheet needs to know about a workbook. Empty part names mean the
// workbook has no such part.
struct WorkbookLayout {
  std::string worksheet;
  std::string shared_strings;
  std::string styles;
  DateSystem date_system = DateSystem::from_1900;
};

// Finds the workbook through the package's officeDocument relationship and picks its first
// worksheet that is not hidden or very hidden, or its first worksheet when all are hidden;
// chartsheets, dialog sheets and macro sheets are not worksheets.
// Throws Error: OPENDOCUMENT_SPREADSHEET_MESSAGE for an .ods file, WORD_DOCUMENT_MESSAGE and
// POWERPOINT_PRESENTATION_MESSAGE for those packages, NO_WORKBOOK_PART_MESSAGE,
// NOT_A_WORKBOOK_MESSAGE, NO_WORKSHEET_MESSAGE, UNKNOWN_SHEET_MESSAGE, MISSING_PART_MESSAGE (also
// for a chosen sheet whose part is missing, and for any other zip without "_rels/.rels").
WorkbookLayout read_workbook_layout(Package& package);

}  // namespace tarivo::xlsx
