// Writes an export of the awkward texts for a second, independent reader to check: the workbook,
// and beside it every cell's expected text, one line per cell in row order (header included),
// as the hexadecimal digits of its UTF-8 bytes, so that any text survives the trip.
//   write_awkward_export out.xlsx expected.hex
#include <cstdio>
#include <exception>
#include <fstream>

#include "core/export.h"
#include "core/hsn_table.h"
#include "tests/support/awkward_texts.h"

namespace {

std::string hex_of(std::string_view text) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char byte : text) {
    hex += DIGITS[byte >> 4];
    hex += DIGITS[byte & 0xF];
  }
  return hex;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s EXPORT.xlsx EXPECTED.hex\n", argv[0]);
    return 2;
  }
  const std::vector<std::string> texts = tarivo::test_support::awkward_texts();
  std::vector<tarivo::HsnRow> rows;
  for (const std::string& text : texts) {
    rows.push_back({"0401", text, text, rows.size()});
  }
  try {
    tarivo::save_excel(tarivo::HsnTable(rows), argv[1]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  std::ofstream expected(argv[2]);
  for (const std::string_view header : tarivo::HsnTable::COLUMNS) {
    expected << hex_of(std::string(header)) << "\n";
  }
  for (const tarivo::HsnRow& row : rows) {
    for (const std::string_view text : {row.hsn, row.description, row.rate}) {
      expected << hex_of(text) << "\n";
    }
  }
  return expected.flush() ? 0 : 1;
}
