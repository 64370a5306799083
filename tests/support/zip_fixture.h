// Builds small zip packages in memory for tests: workbooks with XML that spreadsheet writers
// rarely produce, and damaged or hostile packages.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace tarivo::test_support {

// One file of a zip package: its name and contents, deflated unless `stored`.
struct ZipEntry {
  std::string name;
  std::string data;
  bool stored = false;
};

// The bytes of a zip package holding `entries` in order.
//   make_zip({{"a.txt", "hello"}}) is a valid zip of one file
std::vector<std::byte> make_zip(const std::vector<ZipEntry>& entries);

// What a minimal one-sheet workbook holds; the fields are inner XML spliced into its parts.
struct WorkbookXml {
  // The inside of <sheetData> of the worksheet part xl/worksheets/sheet1.xml.
  std::string sheet_data = {};
  // The inside of <sst> of xl/sharedStrings.xml; without it the part is left out.
  std::string shared_strings = {};
  // The inside of <styleSheet> of xl/styles.xml; without it the part is left out.
  std::string styles = {};
  // Extra elements of xl/workbook.xml before <sheets>, such as <workbookPr date1904="1"/>.
  std::string workbook_properties = {};
};

// The entries of a workbook package: [Content_Types].xml, _rels/.rels, xl/workbook.xml (one sheet
// "Sheet1", rId1), xl/_rels/workbook.xml.rels and the parts of `xml`. Tests edit the entries to
// damage or rearrange the package.
std::vector<ZipEntry> workbook_entries(const WorkbookXml& xml);

// The bytes of the workbook built from `xml`.
std::vector<std::byte> make_workbook(const WorkbookXml& xml);

// The bytes of a workbook of one worksheet per entry of `sheets` ("Sheet1", "Sheet2", ... in
// order), each entry the inside of its <sheetData>; `styles` as in WorkbookXml.
//   make_workbook_of_sheets({"", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"})
std::vector<std::byte> make_workbook_of_sheets(const std::vector<std::string>& sheets,
                                               const std::string& styles = {});

// The inside of <sheetData> for rows of texts, each non-empty text an inline string cell in
// order from column A; an empty text leaves its cell out.
//   text_rows({{"HSN", "Rate"}}) holds one row of two cells, A1 "HSN" and B1 "Rate"
std::string text_rows(const std::vector<std::vector<std::string>>& rows);

// An inline string cell at `reference` holding `text`: markup escaped for XML, control
// characters as _xHHHH_.
//   inline_string_cell("A1", "a<b") == "<c r=\"A1\" t=\"inlineStr\"><is><t>a&lt;b</t></is></c>"
std::string inline_string_cell(const std::string& reference, const std::string& text);

// Writes `bytes` to the file at `path`, replacing it; throws std::runtime_error on failure.
void write_file(const std::filesystem::path& path, const std::vector<std::byte>& bytes);

// The namespaces of the transitional workbook parts, for tests that write whole parts.
inline constexpr const char* MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr const char* RELATIONSHIPS_NS =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr const char* PACKAGE_RELATIONSHIPS_NS =
    "http://schemas.openxmlformats.org/package/2006/relationships";

}  // namespace tarivo::test_support
