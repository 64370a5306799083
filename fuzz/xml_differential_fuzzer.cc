// Reads generated worksheet or shared-strings XML through the fast scanner and through expat
// alone, and aborts when the two give different rows or different errors. An input of even
// length is the worksheet part (beside a fixed shared-strings part); one of odd length is the
// shared-strings part (beside a fixed worksheet that shows its first strings). The same function
// replays saved inputs under any compiler
// (tests/core/spreadsheet/xlsx/xml_differential_replay_test.cc).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "fuzz/read_both_ways.h"
#include "tests/support/zip_fixture.h"

namespace {

constexpr const char* FIXED_SHARED_STRINGS =
    "<si><t>HSN</t></si><si><t>Description</t></si><si><t>0401</t></si><si><t>Milk</t></si>";

std::string fixed_sheet() {
  std::string rows;
  for (int i = 0; i < 4; ++i) {
    const std::string r = std::to_string(i + 1);
    rows += "<row r=\"" + r + "\"><c r=\"A" + r + "\" t=\"s\"><v>" + std::to_string(i) +
            "</v></c></row>";
  }
  return std::string("<worksheet xmlns=\"") + tarivo::test_support::MAIN_NS + "\"><sheetData>" +
         rows + "</sheetData></worksheet>";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Inputs are capped by libFuzzer's -max_len; the package is stored, not deflated, so that the
  // time goes to the XML.
  const std::string input(reinterpret_cast<const char*>(data), size);
  const bool sheet = size % 2 == 0;
  std::vector<tarivo::test_support::ZipEntry> entries =
      tarivo::test_support::workbook_entries({.shared_strings = FIXED_SHARED_STRINGS});
  for (tarivo::test_support::ZipEntry& entry : entries) {
    entry.stored = true;
    if (entry.name == "xl/worksheets/sheet1.xml") entry.data = sheet ? input : fixed_sheet();
    if (entry.name == "xl/sharedStrings.xml" && !sheet) entry.data = input;
  }
  const std::vector<std::byte> bytes = tarivo::test_support::make_zip(entries);
  const std::string fast = tarivo::xlsx::read_outcome(bytes, true);
  const std::string expat = tarivo::xlsx::read_outcome(bytes, false);
  if (fast != expat) {
    std::fprintf(stderr, "The fast scanner and expat disagree.\nscanner:\n%s\nexpat:\n%s\n",
                 fast.c_str(), expat.c_str());
    std::abort();
  }
  return 0;
}
