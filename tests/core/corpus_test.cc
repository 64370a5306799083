// Reads every workbook of the shared corpus of real files from many spreadsheet programs: each
// loads with its expected number of rows or fails with its expected message, and the cells of a
// few well-described ones hold what their description says.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/spreadsheet/reader.h"
#include "tests/support/test_data.h"

namespace tarivo {
namespace {

// Every encrypted workbook fails with this one message, whichever program encrypted it.
constexpr std::string_view PASSWORD = PASSWORD_PROTECTED_MESSAGE;

// Given an empty name, this yields the corpus folder itself, which the directory listing below
// relies on.
std::filesystem::path corpus_file(std::string_view name) {
  return test_support::shared_data("xlsx-corpus/" + std::string(name));
}

// A case with zero rows and an empty message is a workbook that loads but yields no row, such as
// one with empty or no usable worksheets; it must not throw.
TEST(Corpus, EveryWorkbookLoadsOrFailsWithItsMessage) {
  struct Case {
    const char* file;
    // Rows that hold a value, when the workbook loads.
    std::size_t rows;
    // The failure message; empty when the workbook loads.
    std::string_view message;
  };
  // The same failure can have several causes. Damage to the zip, a missing or malformed part, a
  // refused document type, a file that is no zip at all, and a presentation in place of a workbook
  // each have their own message.
  const Case cases[] = {
      {"calamine__any_sheets.xlsx", 4, ""},
      {"calamine__biff5-rich-text-string.xls", 15, ""},
      {"calamine__date.xlsx", 3, ""},
      {"calamine__date_1904.xlsx", 3, ""},
      {"calamine__date_iso.xlsx", 6, ""},
      {"calamine__date_quoted_format.xlsx", 4, ""},
      {"calamine__encoded_entities.xlsx", 2, ""},
      {"calamine__errors.xlsx", 7, ""},
      {"calamine__has_x000D_.xlsx", 1, ""},
      {"calamine__header-row.xlsx", 3, ""},
      {"calamine__inlineStr_cdata.xlsx", 2, ""},
      {"calamine__inventory-table.xlsx", 5, ""},
      {"calamine__issue252.xlsx", 0,
       "The workbook is damaged: the part \"xl/_rels/workbook.xml.rels\" cannot be read (CRC "
       "error)."},
      {"calamine__issue_174.xlsx", 2, ""},
      {"calamine__issue_261.xlsx", 55, ""},
      {"calamine__minimal_package.xlsx", 196, ""},
      {"calamine__richtext-namespaced.xlsx", 1, ""},
      {"calamine__rph.xlsx", 1, ""},
      {"calamine__strict_iso_paths.xlsx", 76, ""},
      {"calamine__temperature-in-middle.xlsx", 3, ""},
      {"calamine__too_small.xls", 0,
       "This file is not an Excel workbook (.xlsx): it is not a zip package."},
      {"calamine__vba.xlsm", 0, ""},
      {"excelize__BadWorkbook.xlsx", 0, "The workbook holds no worksheet."},
      {"excelize__OverflowNumericCell.xlsx", 1, ""},
      {"excelize__encryptAES.xlsx", 0, PASSWORD},
      {"poi__1904DateWindowing.xls", 1, ""},
      {"poi__49609.xlsx", 39, ""},
      {"poi__53105.xlsx", 2, ""},
      {"poi__56278.xlsx", 23, ""},
      {"poi__58648.xlsx", 3, ""},
      {"poi__59021.xlsx", 2, ""},
      {"poi__59746_NoRowNums.xlsx", 71, ""},
      {"poi__Booleans.xlsx", 4, ""},
      {"poi__DateFormatTests.xlsx", 4, ""},
      {"poi__InlineString.xlsx", 1, ""},
      {"poi__InlineStrings.xlsx", 7, ""},
      {"poi__SampleSS.strict.xlsx", 3, ""},
      {"poi__SampleSS.xls", 3, ""},
      {"poi__TwoSheetsOneHidden.xlsx", 1, ""},
      {"poi__bug60858.xlsx", 4, ""},
      {"poi__clusterfuzz-testcase-minimized-POIXSSFFuzzer-6448258963341312.xlsx", 0,
       "The workbook is damaged: its zip package cannot be read (Zip archive inconsistent)."},
      {"poi__clusterfuzz-testcase-minimized-XLSX2CSVFuzzer-6594557414080512.xlsx", 0,
       "The workbook is damaged: its zip package is truncated or incomplete."},
      {"poi__customIndexedColors.xlsx", 0, ""},
      {"poi__invalid.xlsx", 0, "The workbook is damaged: the part \"_rels/.rels\" is missing."},
      {"poi__poc-xmlbomb.xlsx", 0,
       "The workbook is refused as unsafe: the part \"xl/sharedStrings.xml\" declares a document "
       "type or entities, which workbooks never do."},
      {"poi__protected_passtika.xlsx", 0, PASSWORD},
      {"poi__reordered_sheets.xlsx", 0, ""},
      {"poi__shared_formulas.xlsx", 41, ""},
      {"poi__sheetProtection_allLocked.xlsx", 0, ""},
      {"poi__stress020.xlsx", 43, ""},
      {"poi__style-alternate-content.xlsx", 29, ""},
      {"poi__workbookProtection-workbook_password-2013.xlsx", 1, ""},
      {"poi__xlookup.xlsx", 13, ""},
      {"poi__xlsx-corrupted.xlsx", 0,
       "The workbook is damaged: the part \"_rels/.rels\" holds malformed XML at line 2 (syntax "
       "error)."},
      {"readxl__big-texty-numbers-xlsx.xlsx", 7, ""},
      {"readxl__dates-leap-year-1900-xlsx.xlsx", 8, ""},
      {"readxl__empty-sheets.xlsx", 0, ""},
      {"readxl__inlineStr.xlsx", 2, ""},
      {"readxl__iris-google-doc.xlsx", 151, ""},
      {"readxl__missing-first-column.xlsx", 3, ""},
      {"readxl__missing-v-node-xlsx.xlsx", 2, ""},
      {"readxl__no-styles-or-sharedStrings-parts.xlsx", 12, ""},
      {"readxl__nonstandard-xml-ns-prefix.xlsx", 3, ""},
      {"readxl__richtext-coloured.xlsx", 2, ""},
      {"readxl__types.xlsx", 5, ""},
      {"readxl__vietnamese-utf8.xlsx", 7, ""},
      {"readxl__whitespace-xlsx.xlsx", 7, ""},
      {"tealeg__badfile_noWorkbookRels.xlsx", 0,
       "The workbook is damaged: the part \"xl/_rels/workbook.xml.rels\" is missing."},
      {"tealeg__badfile_noWorksheets.xlsx", 0,
       "The workbook is damaged: the part \"xl/worksheets/sheet1.xml\" is missing."},
      {"tealeg__empty_rows.xlsx", 2, ""},
      {"tealeg__macNumbersTest.xlsx", 1, ""},
      {"tealeg__namespaced.xlsx", 2, ""},
      {"tealeg__testcelltypes.xlsx", 8, ""},
      {"tealeg__testchartsheet.xlsx", 5, ""},
      {"xlnt__15_phonetics.xlsx", 1, ""},
      {"xlnt__1_powerpoint_presentation.xlsx", 0,
       "This is a PowerPoint presentation (.pptx), not an Excel workbook: upload the Excel "
       "workbook (.xlsx) that holds the code list."},
      {"xlnt__2_minimal.xlsx", 0, ""},
      {"xlnt__6_encrypted_libre.xlsx", 0, PASSWORD},
      {"xlnt__7_encrypted_standard.xlsx", 0, PASSWORD},
      {"xlnt__8_encrypted_numbers.xlsx", 0, PASSWORD},
  };
  // Finding the first listed file stands in for the whole corpus being present; without it, the
  // test is skipped, not failed.
  TARIVO_SKIP_IF_ABSENT(corpus_file(cases[0].file));
  std::size_t files = 0;
  // Only entries other than .md files are counted, so a corpus file added without a case, or a
  // case left for a removed file, makes the count differ.
  for (const auto& entry : std::filesystem::directory_iterator(corpus_file(""))) {
    files += entry.path().extension() != ".md" ? 1 : 0;
  }
  EXPECT_EQ(files, std::size(cases)) << "every corpus file has its case";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::size_t rows = 0;
    std::string message;
    // Only Error is caught; any other exception escapes and fails the test outright.
    try {
      read_first_worksheet(corpus_file(c.file), [&](const SheetRow&) { ++rows; });
    } catch (const Error& error) {
      message = error.what();
    }
    // The message is compared for every file, so a workbook expected to load must throw nothing at
    // all.
    EXPECT_EQ(message, c.message);
    // Rows are compared only for files that load, since a failing file may have delivered some
    // rows before it threw.
    if (c.message.empty()) {
      EXPECT_EQ(rows, c.rows);
    }
  }
}

// The value of the cell at 0-based (row, column) of the file's first worksheet, missing if absent.
CellValue cell_at(std::string_view file, std::uint32_t row, std::uint32_t column) {
  // A default CellValue is missing, so that is the result when the row or the column never
  // appears.
  CellValue found;
  // The whole sheet is read for each lookup; the callback ignores every row but the one asked for.
  read_first_worksheet(corpus_file(file), [&](const SheetRow& sheet_row) {
    if (sheet_row.index != row) return;
    for (const SheetCell& cell : sheet_row.cells) {
      // If a column appeared twice in the row, the later cell would win.
      if (cell.column == column) found = cell.value;
    }
  });
  return found;
}

// Each case names a 0-based row and column of the first worksheet and the exact CellValue expected
// there, kind included, so a date read as a number or a number read as text fails.
TEST(Corpus, CellsHoldWhatTheirWorkbooksDescribe) {
  struct Case {
    const char* what;
    const char* file;
    std::uint32_t row;
    std::uint32_t column;
    CellValue expected;
  };
  // Both date systems must give the same DateTime. The day 1900-02-29 is kept as that very date,
  // between its neighbours. Error cells come back as their text, and a duration stays a float.
  // Column 16383 is XFD, the last column a worksheet has.
  const Case cases[] = {
      {"1900 date", "calamine__date.xlsx", 0, 0, DateTime{2021, 1, 1, 0, 0, 0}},
      {"1900 date", "calamine__date.xlsx", 1, 0, DateTime{2021, 1, 2, 0, 0, 0}},
      {"a duration stays its number", "calamine__date.xlsx", 2, 0, 10.6320601851852},
      {"the same date in 1904", "calamine__date_1904.xlsx", 0, 0, DateTime{2021, 1, 1, 0, 0, 0}},
      {"the same date in 1904", "calamine__date_1904.xlsx", 1, 0, DateTime{2021, 1, 2, 0, 0, 0}},
      {"the same duration in 1904", "calamine__date_1904.xlsx", 2, 0, 10.6320601851852},
      {"1904 system by Mac Excel", "readxl__types.xlsx", 1, 2, DateTime{2017, 2, 27, 0, 0, 0}},
      {"before the fictitious day", "readxl__dates-leap-year-1900-xlsx.xlsx", 3, 0,
       DateTime{1900, 2, 28, 8, 0, 0}},
      {"the fictitious day", "readxl__dates-leap-year-1900-xlsx.xlsx", 4, 0,
       DateTime{1900, 2, 29, 8, 0, 0}},
      {"after the fictitious day", "readxl__dates-leap-year-1900-xlsx.xlsx", 5, 0,
       DateTime{1900, 3, 1, 8, 0, 0}},
      {"ISO date-time", "calamine__date_iso.xlsx", 1, 0, DateTime{2021, 1, 1, 10, 10, 10}},
      {"quoted text in a date format", "calamine__date_quoted_format.xlsx", 0, 0,
       DateTime{2021, 1, 1, 0, 0, 0}},
      {"error cell", "calamine__errors.xlsx", 0, 0, "#DIV/0!"},
      {"error cell", "calamine__errors.xlsx", 6, 0, "#N/A"},
      {"escaped carriage return", "calamine__has_x000D_.xlsx", 0, 0, "ABC\r\nDEF"},
      {"phonetic reading left out", "calamine__rph.xlsx", 0, 0, "課きく\u3000毛こ"},
      {"phonetic runs left out", "xlnt__15_phonetics.xlsx", 0, 0, "秀"},
      {"prefixed inline rich text", "calamine__richtext-namespaced.xlsx", 0, 0,
       "inline string\nLine 2\nLine 3"},
      {"prefixed shared rich text", "calamine__richtext-namespaced.xlsx", 0, 7,
       "shared string\nLine 2\nLine 3"},
      {"coloured runs joined", "readxl__richtext-coloured.xlsx", 1, 1, "rval1rval2"},
      {"inline string beyond the BMP", "poi__InlineString.xlsx", 0, 0, "\U0001F61Cmore text"},
      {"CDATA inline string", "calamine__inlineStr_cdata.xlsx", 0, 0, "Hello CDATA"},
      {"13-digit whole number", "excelize__OverflowNumericCell.xlsx", 0, 0, 8595602512225LL},
      {"number stored as text", "readxl__big-texty-numbers-xlsx.xlsx", 2, 1, "2147483647"},
      {"booleans", "poi__Booleans.xlsx", 0, 0, true},
      {"booleans", "poi__Booleans.xlsx", 3, 0, false},
      {"rows without r", "poi__59746_NoRowNums.xlsx", 1, 0, true},
      {"column XFD", "poi__53105.xlsx", 0, 16383, 1},
      {"hidden first sheet passed over", "poi__TwoSheetsOneHidden.xlsx", 0, 0, "Sheet2A1"},
      {"chartsheet passed over", "tealeg__testchartsheet.xlsx", 0, 0, "Value"},
      {"Strict Open XML", "poi__SampleSS.strict.xlsx", 0, 0, "Test spreadsheet"},
      {"Strict Open XML with ISO paths", "calamine__strict_iso_paths.xlsx", 0, 0, "Item"},
      {"x: prefixed parts", "readxl__nonstandard-xml-ns-prefix.xlsx", 0, 0, "a"},
      {"workbook order, not part names", "poi__reordered_sheets.xlsx", 0, 0, CellValue()},
      {"backslash part names", "poi__49609.xlsx", 0, 1, "Cycle"},
  };
  TARIVO_SKIP_IF_ABSENT(corpus_file(cases[0].file));
  for (const Case& c : cases) {
    // The trace names both the property and the file, since several cases share a file.
    SCOPED_TRACE(std::string(c.what) + ": " + c.file);
    EXPECT_EQ(cell_at(c.file, c.row, c.column), c.expected);
  }
}

}  // namespace
}  // namespace tarivo
