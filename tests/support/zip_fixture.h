// Builds small zip packages in memory for tests: workbooks with XML that spreadsheet writers
// rarely produce, and damaged or hostile packages.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tarivo::testing {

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

// The namespaces of the transitional workbook parts, for tests that write whole parts.
inline constexpr const char* MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr const char* RELATIONSHIPS_NS =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr const char* PACKAGE_RELATIONSHIPS_NS =
    "http://schemas.openxmlformats.org/package/2006/relationships";

}  // namespace tarivo::testing
