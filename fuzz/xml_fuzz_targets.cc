#include "fuzz/xml_fuzz_targets.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/import.h"
#include "tests/support/zip_fixture.h"

namespace tarivo::fuzzing {

namespace {

using test_support::ZipEntry;

constexpr std::string_view WORKSHEET_PART = "xl/worksheets/sheet1.xml";
constexpr std::string_view SHARED_STRINGS_PART = "xl/sharedStrings.xml";
constexpr std::string_view STYLES_PART = "xl/styles.xml";

// Shared strings and cell styles a fuzzed worksheet can refer to: header words, codes in text,
// and styles of each kind of number format (general, date, text, time, duration, custom).
constexpr std::string_view FIXED_SHARED_STRINGS =
    "<si><t>HSN Code</t></si><si><t>Description of Goods</t></si><si><t>GST Rate</t></si>"
    "<si><t>0401</t></si><si><r><t>milk </t></r><r><t>1904</t></r></si><si><t>18%</t></si>"
    "<si><t>84713010</t></si><si><t xml:space=\"preserve\"> other _x000D_ </t></si>";
constexpr std::string_view FIXED_STYLES =
    "<numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"hh:mm\"/>"
    "<numFmt numFmtId=\"165\" formatCode=\"0000\"/></numFmts>"
    "<cellXfs count=\"6\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"49\"/>"
    "<xf numFmtId=\"164\"/><xf numFmtId=\"46\"/><xf numFmtId=\"165\"/></cellXfs>";

// A worksheet that refers to the first `strings` shared strings (at most 8) and to the first 8
// cell styles, below a header row that names all three columns, so that a fuzzed shared-strings
// or styles part reaches the catalogue. A reference past the last shared string would refuse the
// whole workbook, so the worksheet refers to no more strings than the part seems to hold.
std::string fixed_worksheet(std::size_t strings) {
  std::string rows =
      "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>HSN</t></is></c>"
      "<c r=\"B1\" t=\"inlineStr\"><is><t>Description</t></is></c>"
      "<c r=\"C1\" t=\"inlineStr\"><is><t>Rate</t></is></c></row>";
  constexpr std::size_t REFERENCED = 8;
  // A code in any style; a time of day or a fraction, never a code; a code (2024) in date styles
  // alone.
  constexpr const char* NUMBERS[] = {"8471", "0.5", "45383.5"};
  const std::string description =
      strings > 0 ? "<c t=\"s\"><v>0</v></c>" : "<c t=\"inlineStr\"><is><t>goods</t></is></c>";
  for (std::size_t index = 0; index < std::min(strings, REFERENCED); ++index) {
    const std::string i = std::to_string(index);
    rows += "<row><c t=\"s\"><v>" + i + "</v></c><c t=\"s\" s=\"" + i + "\"><v>" + i +
            "</v></c><c s=\"" + i + "\"><v>0.18</v></c></row>";
  }
  for (std::size_t style = 0; style < REFERENCED; ++style) {
    for (const char* number : NUMBERS) {
      rows += "<row><c s=\"" + std::to_string(style) + "\"><v>" + number + "</v></c>" +
              description + "</row>";
    }
  }
  return rows;
}

// How many shared strings the part `xml` seems to hold: its <si> and <si ...> tags.
std::size_t count_strings(std::string_view xml) {
  std::size_t count = 0;
  for (std::size_t at = xml.find("<si"); at != std::string_view::npos;
       at = xml.find("<si", at + 3)) {
    if (at + 3 < xml.size() && (xml[at + 3] == '>' || xml[at + 3] == ' ')) ++count;
  }
  return count;
}

// The entries of a one-sheet workbook holding `sheet_data` and the fixed shared-strings and
// styles parts, stored rather than deflated so that building it costs little per input; an odd
// `input_size` picks the 1904 date system.
std::vector<ZipEntry> package_entries(std::size_t input_size, std::string sheet_data) {
  test_support::WorkbookXml xml{
      .sheet_data = std::move(sheet_data),
      .shared_strings = std::string(FIXED_SHARED_STRINGS),
      .styles = std::string(FIXED_STYLES),
      .workbook_properties = input_size % 2 == 1 ? "<workbookPr date1904=\"1\"/>" : ""};
  std::vector<ZipEntry> entries = test_support::workbook_entries(xml);
  for (ZipEntry& entry : entries) entry.stored = true;
  return entries;
}

void set_part(std::vector<ZipEntry>& entries, std::string_view name, std::string data) {
  for (ZipEntry& entry : entries) {
    if (entry.name == name) entry.data = std::move(data);
  }
}

[[noreturn]] void broken(const char* what, std::size_t index, const std::string& detail) {
  std::fprintf(stderr, "catalogue row %zu breaks an invariant: %s (%s)\n", index, what,
               detail.c_str());
  std::abort();
}

// Whether `code` is 4, 6 or 8 Unicode decimal digits (any script), as a catalogue's codes are.
bool is_code(std::string_view code) {
  std::size_t digits = 0;
  for (std::int32_t at = 0; at < static_cast<std::int32_t>(code.size());) {
    UChar32 c;
    U8_NEXT(code.data(), at, static_cast<std::int32_t>(code.size()), c);
    if (c < 0 || u_charType(c) != U_DECIMAL_DIGIT_NUMBER) return false;
    ++digits;
  }
  return digits == 4 || digits == 6 || digits == 8;
}

// Loads the catalogue of the package and checks every row; a refused workbook ends quietly.
std::optional<std::size_t> load_and_check(const std::vector<ZipEntry>& entries) {
  const std::vector<std::byte> bytes = test_support::make_zip(entries);
  try {
    const HsnTable table = load_excel_from_memory(bytes);
    for (std::size_t index = 0; index < table.size(); ++index) {
      const auto& row = table[index];
      if (!is_code(row.hsn))
        broken("a code not of 4, 6 or 8 digits", index, "'" + std::string(row.hsn) + "'");
      if (row.row_number != index) {
        broken("row numbers out of order", index, std::to_string(row.row_number));
      }
    }
    return table.size();
  } catch (const Error&) {
    // A refused workbook: the reader's normal answer to damaged or hostile XML.
    return std::nullopt;
  }
}

std::string as_text(std::span<const std::uint8_t> input) {
  return {reinterpret_cast<const char*>(input.data()), input.size()};
}

}  // namespace

std::optional<std::size_t> load_worksheet_xml(std::span<const std::uint8_t> input) {
  std::vector<ZipEntry> entries = package_entries(input.size(), "");
  set_part(entries, WORKSHEET_PART, as_text(input));
  return load_and_check(entries);
}

std::optional<std::size_t> load_shared_parts_xml(std::span<const std::uint8_t> input) {
  std::string text = as_text(input);
  const std::size_t separator = text.find(PART_SEPARATOR);
  std::string styles;
  if (separator != std::string::npos) {
    styles = text.substr(separator + std::string_view(PART_SEPARATOR).size());
    text.resize(separator);
  }
  std::vector<ZipEntry> entries =
      package_entries(input.size(), fixed_worksheet(count_strings(text)));
  set_part(entries, SHARED_STRINGS_PART, std::move(text));
  if (separator != std::string::npos) set_part(entries, STYLES_PART, std::move(styles));
  return load_and_check(entries);
}

}  // namespace tarivo::fuzzing
