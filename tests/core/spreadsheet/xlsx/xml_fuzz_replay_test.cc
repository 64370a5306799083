// Replays the seeds of the XML-level fuzz targets and every input they found a fault with
// (tests/data/fuzz/<fuzzer>) through the targets' own bodies, so that the faults stay fixed
// under any compiler and in the sanitizer build. A broken catalogue invariant aborts the test.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/xml_fuzz_targets.h"
#include "tests/support/test_data.h"

namespace tarivo {
namespace {

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using Load = std::optional<std::size_t> (*)(std::span<const std::uint8_t>);

std::optional<std::size_t> load(Load target, std::string_view input) {
  return target({reinterpret_cast<const std::uint8_t*>(input.data()), input.size()});
}

constexpr std::string_view NS =
    "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";

std::string worksheet(std::string_view rows) {
  return "<worksheet " + std::string(NS) + "><sheetData>" + std::string(rows) +
         "</sheetData></worksheet>";
}

// The header row of the fixed shared strings ("HSN Code", "Description of Goods", "GST Rate").
constexpr std::string_view HEADER =
    "<row><c t=\"s\"><v>0</v></c><c t=\"s\"><v>1</v></c><c t=\"s\"><v>2</v></c></row>";

// A separator and a styles part holding the cell styles `xfs`.
std::string styles(std::string_view xfs) {
  return std::string(fuzzing::PART_SEPARATOR) + "<styleSheet " + std::string(NS) + "><cellXfs>" +
         std::string(xfs) + "</cellXfs></styleSheet>";
}

// The targets must reach the catalogue, or the fuzzers would only ever see refused workbooks.
TEST(XmlFuzzTargets, WrapInputsIntoWorkbooksWhoseCatalogueTheyCheck) {
  struct Case {
    const char* name;
    Load target;
    std::string input;
    std::optional<std::size_t> rows;  // nothing when the workbook is refused
  };
  const std::string time_in_code_column =
      worksheet(std::string(HEADER) + "<row><c s=\"3\"><v>0.3958</v></c></row>");
  const std::string shared_strings =
      "<sst " + std::string(NS) + "><si><t>0401</t></si><si><t>84713010 milk</t></si></sst>";
  const Case cases[] = {
      {"fixed shared strings", fuzzing::load_worksheet_xml,
       worksheet(std::string(HEADER) + "<row><c t=\"s\"><v>3</v></c></row>"), 1},
      {"fixed styles: 0000 pads no code", fuzzing::load_worksheet_xml,
       worksheet(std::string(HEADER) + "<row><c s=\"5\"><v>401</v></c></row>"), 0},
      {"a time of day is no code", fuzzing::load_worksheet_xml, time_in_code_column, 0},
      {"a time of day is no code in the other date system", fuzzing::load_worksheet_xml,
       time_in_code_column + " ", 0},
      {"malformed worksheet XML is refused", fuzzing::load_worksheet_xml, "<worksheet>",
       std::nullopt},
      // Each string in a row of its own, then 8 rows of codes and one more for each of the
      // first 8 styles that formats dates.
      {"shared strings with the fixed styles (2 date styles)", fuzzing::load_shared_parts_xml,
       shared_strings, 2 + 8 + 2},
      {"shared strings and styles without dates", fuzzing::load_shared_parts_xml,
       shared_strings + styles("<xf numFmtId=\"0\"/>"), 2 + 8},
      {"shared strings and 3 date styles", fuzzing::load_shared_parts_xml,
       shared_strings + styles("<xf numFmtId=\"14\"/><xf numFmtId=\"0\"/><xf "
                               "numFmtId=\"22\"/><xf numFmtId=\"21\"/>"),
       2 + 8 + 3},
      {"no shared strings", fuzzing::load_shared_parts_xml, "<sst " + std::string(NS) + "/>",
       8 + 2},
      {"malformed styles are refused", fuzzing::load_shared_parts_xml,
       shared_strings + std::string(fuzzing::PART_SEPARATOR) + "<styleSheet", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(load(c.target, c.input), c.rows);
  }
}

TEST(XmlFuzzReplay, EverySavedInputIsLoadedOrRefusedWithoutFault) {
  struct Target {
    const char* fuzzer;  // its inputs are under tests/data/fuzz/<fuzzer>
    Load load;
  };
  const Target targets[] = {
      {"worksheet_xml_fuzzer", fuzzing::load_worksheet_xml},
      {"shared_parts_xml_fuzzer", fuzzing::load_shared_parts_xml},
  };
  for (const Target& target : targets) {
    const std::filesystem::path folder = test_support::test_data_dir() / "fuzz" / target.fuzzer;
    ASSERT_TRUE(std::filesystem::is_directory(folder / "seeds")) << folder;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      if (!entry.is_regular_file()) continue;
      SCOPED_TRACE(entry.path().string());
      const std::vector<std::uint8_t> bytes = read_bytes(entry.path());
      // Faults show as sanitizer reports, crashes or an abort on a broken invariant; whether the
      // input is loaded or refused is up to it.
      target.load(bytes);
    }
  }
}

}  // namespace
}  // namespace tarivo
