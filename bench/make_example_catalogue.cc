// Writes the example catalogue workbook shipped in examples/: 500 generated rows with the
// headers 'HSN Code', 'Description of Goods' and 'GST Rate (%)'.
//   make_example_catalogue [output.xlsx]
#include <cstdio>
#include <exception>
#include <filesystem>

#include "bench/catalogue_generator.h"

int main(int argc, char** argv) {
  constexpr std::size_t EXAMPLE_ROWS = 500;
  const std::filesystem::path output =
      argc > 1 ? std::filesystem::path(argv[1])
               : std::filesystem::path(TARIVO_SOURCE_DIR) / "examples" / "sample_catalogue.xlsx";
  try {
    tarivo::write_catalogue_workbook(EXAMPLE_ROWS, output);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  std::printf("Wrote %zu rows to %s\n", EXAMPLE_ROWS, output.string().c_str());
  return 0;
}
