// Loading a catalogue workbook with load_excel, beside its floors: inflating the same two parts
// (the worksheet and the shared strings) with libzip (zlib) or with ISA-L and doing nothing else,
// reading them with the reader but building no catalogue, and inflating them and SAX-parsing them
// with expat, building nothing. The load and its floors run on the hierarchical catalogue of the
// generator and on a flat one, and on the official list where the shared data has it. All run
// on the same generated workbooks in one run, so their ratios can be read directly. Beside the load
// stand the work an upload adds to it: the load with its report, and building the parent index of
// the loaded catalogue (which should cost at most 5% of the load), with the lookup of one row's
// chain. A last benchmark measures the peak memory of the largest load in a fresh process.
//
// The hostile workbooks show that no part of the reader does work that grows with the square of
// its input: a row of N attributes, and N hidden sheets whose relationship ids share a long
// prefix, each at N and 2N (twice the input should take about twice the time), beside the same
// load through expat alone. A last one measures the peak memory of refusing one cell of 148 MiB.
//
//   load_benchmark                      all benchmarks
//   load_benchmark --peak-memory N      (internal) loads the N-row workbook, prints memory figures
//   load_benchmark --peak-memory-cell   (internal) loads the 148 MiB cell, prints memory figures
#include <benchmark/benchmark.h>
#include <expat.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zip.h>

#if TARIVO_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/catalogue_generator.h"
#include "core/error.h"
#include "core/hierarchy.h"
#include "core/hsn_table.h"
#include "core/import.h"
#include "core/spreadsheet/reader.h"
#include "core/spreadsheet/xlsx/package.h"
#include "core/spreadsheet/xlsx/reader.h"

namespace tarivo {
namespace {

constexpr std::size_t SMALL = 20'000;
constexpr std::size_t LARGE = 1'000'000;

// ----- The floor ------------------------------------------------------------------------------

struct ParseCounts {
  std::size_t elements = 0;
  std::size_t text_bytes = 0;
};

void XMLCALL on_start(void* data, const XML_Char*, const XML_Char**) {
  ++static_cast<ParseCounts*>(data)->elements;
}
void XMLCALL on_end(void*, const XML_Char*) {}
void XMLCALL on_text(void* data, const XML_Char*, int length) {
  static_cast<ParseCounts*>(data)->text_bytes += static_cast<std::size_t>(length);
}

// Inflates one part in chunks straight into expat's own buffer, with the same plain (not
// namespace-expanding) parser the reader uses and handlers that only count.
void inflate_and_parse(zip_t* zip, const char* part, ParseCounts* counts) {
  zip_file_t* file = zip_fopen(zip, part, 0);
  if (file == nullptr) throw std::runtime_error(std::string("missing part ") + part);
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, counts);
  XML_SetElementHandler(parser, on_start, on_end);
  XML_SetCharacterDataHandler(parser, on_text);
  constexpr int CHUNK = 1 << 16;
  for (;;) {
    void* buffer = XML_GetBuffer(parser, CHUNK);
    const zip_int64_t length = zip_fread(file, buffer, CHUNK);
    if (length < 0) throw std::runtime_error("inflate failed");
    if (XML_ParseBuffer(parser, static_cast<int>(length), length == 0) != XML_STATUS_OK) {
      throw std::runtime_error(XML_ErrorString(XML_GetErrorCode(parser)));
    }
    if (length == 0) break;
  }
  XML_ParserFree(parser);
  zip_fclose(file);
}

ParseCounts floor_load(const std::filesystem::path& path) {
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (zip == nullptr) throw std::runtime_error("cannot open " + path.string());
  ParseCounts counts;
  inflate_and_parse(zip, "xl/sharedStrings.xml", &counts);
  inflate_and_parse(zip, "xl/worksheets/sheet1.xml", &counts);
  zip_discard(zip);
  return counts;
}

// Inflates the same two parts and does nothing else: the floor beneath any reader.
std::size_t inflate_only(const std::filesystem::path& path) {
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (zip == nullptr) throw std::runtime_error("cannot open " + path.string());
  static std::array<char, 1 << 16> buffer;
  std::size_t bytes = 0;
  for (const char* part : {"xl/sharedStrings.xml", "xl/worksheets/sheet1.xml"}) {
    zip_file_t* file = zip_fopen(zip, part, 0);
    if (file == nullptr) throw std::runtime_error(std::string("missing part ") + part);
    zip_int64_t got;
    while ((got = zip_fread(file, buffer.data(), buffer.size())) > 0) {
      bytes += static_cast<std::size_t>(got);
    }
    if (got < 0) throw std::runtime_error("inflate failed");
    zip_fclose(file);
  }
  zip_discard(zip);
  return bytes;
}

// Inflates the same two parts with ISA-L, as the reader does where it has it: their raw deflate
// bytes through libzip, inflated and discarded. The floor beneath the reader's inflate.
std::size_t isal_inflate_only(const std::filesystem::path& path) {
#if TARIVO_HAVE_ISAL
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (zip == nullptr) throw std::runtime_error("cannot open " + path.string());
  static std::array<std::uint8_t, 1 << 16> input;
  static std::array<std::uint8_t, 1 << 18> output;
  static inflate_state state;
  std::size_t bytes = 0;
  for (const char* part : {"xl/sharedStrings.xml", "xl/worksheets/sheet1.xml"}) {
    zip_file_t* file = zip_fopen(zip, part, ZIP_FL_COMPRESSED);
    if (file == nullptr) throw std::runtime_error(std::string("missing part ") + part);
    isal_inflate_init(&state);
    state.crc_flag = ISAL_GZIP_NO_HDR;
    while (state.block_state != ISAL_BLOCK_FINISH) {
      if (state.avail_in == 0) {
        const zip_int64_t got = zip_fread(file, input.data(), input.size());
        if (got <= 0) throw std::runtime_error("the deflate stream ends early");
        state.next_in = input.data();
        state.avail_in = static_cast<std::uint32_t>(got);
      }
      state.next_out = output.data();
      state.avail_out = static_cast<std::uint32_t>(output.size());
      if (isal_inflate(&state) < 0) throw std::runtime_error("inflate failed");
      bytes += output.size() - state.avail_out;
    }
    zip_fclose(file);
  }
  zip_discard(zip);
  return bytes;
#else
  (void)path;
  return 0;
#endif
}

// ----- The workbooks --------------------------------------------------------------------------

std::string xml_escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A flat catalogue of `rows` rows: every code a distinct 8-digit item with no heading above it,
// the generated descriptions and rates beside them, in shared strings as spreadsheet programs
// write them. Written on first use; later runs reuse it.
std::filesystem::path flat_workbook(std::size_t rows) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "tarivo-bench";
  const std::filesystem::path path = folder / ("flat-v1-" + std::to_string(rows) + "-rows.xlsx");
  if (std::filesystem::exists(path)) return path;
  std::filesystem::create_directories(folder);
  std::fprintf(stderr, "Preparing %s\n", path.string().c_str());
  std::string sheet =
      std::string(XML_DECLARATION) + "<worksheet xmlns=\"" + MAIN_NAMESPACE + "\"><sheetData>";
  std::string strings;
  std::map<std::string, std::size_t> indices;
  std::size_t references = 0;
  auto shared = [&](const std::string& text) {
    ++references;
    auto [found, added] = indices.try_emplace(text, indices.size());
    if (added) strings += "<si><t xml:space=\"preserve\">" + xml_escaped(text) + "</t></si>";
    return std::to_string(found->second);
  };
  auto row_xml = [&](std::size_t row, const std::string& code, const std::string& description,
                     const std::string& rate) {
    const std::string number = std::to_string(row);
    sheet += "<row r=\"" + number + "\"><c r=\"A" + number + "\" t=\"s\"><v>" + shared(code) +
             "</v></c><c r=\"B" + number + "\" t=\"s\"><v>" + shared(description) +
             "</v></c><c r=\"C" + number + "\" t=\"s\"><v>" + shared(rate) + "</v></c></row>";
  };
  row_xml(1, GENERATED_HEADERS[0], GENERATED_HEADERS[1], GENERATED_HEADERS[2]);
  std::size_t row = 1;
  generate_rows(rows, [&](const GeneratedRow& generated) {
    ++row;
    char code[16];
    std::snprintf(code, sizeof code, "%08zu", 1010000 + row * 7 % 89999999);
    const std::string* description = generated.description.text();
    row_xml(row, code, description != nullptr ? *description : "Goods",
            (row % 4 == 0) ? "5%" : "18%");
  });
  sheet += "</sheetData></worksheet>";
  const std::string sst = std::string(XML_DECLARATION) + "<sst xmlns=\"" + MAIN_NAMESPACE +
                          "\" count=\"" + std::to_string(references) + "\" uniqueCount=\"" +
                          std::to_string(indices.size()) + "\">" + strings + "</sst>";
  const std::string relationships =
      std::string("<Relationships xmlns=\"") + RELATIONSHIPS_NAMESPACE + "\">";
  write_package(
      path,
      {{"[Content_Types].xml",
        std::string(XML_DECLARATION) +
            "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
            "<Default Extension=\"rels\" "
            "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
            "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>"},
       {"_rels/.rels", relationships + "<Relationship Id=\"rId1\" Type=\"" + RELATIONSHIP_TYPES +
                           "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
       {"xl/workbook.xml",
        std::string("<workbook xmlns=\"") + MAIN_NAMESPACE +
            "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
            "<sheets><sheet name=\"Codes\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
       {"xl/_rels/workbook.xml.rels",
        relationships + "<Relationship Id=\"rId1\" Type=\"" + RELATIONSHIP_TYPES +
            "worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" +
            RELATIONSHIP_TYPES + "sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>"},
       {"xl/worksheets/sheet1.xml", sheet},
       {"xl/sharedStrings.xml", sst}});
  return path;
}

// The catalogue that a benchmark's second argument names: 0 the hierarchical one of the
// generator, 1 the flat one.
std::filesystem::path workbook_of(const benchmark::State& state) {
  const auto rows = static_cast<std::size_t>(state.range(0));
  return state.range(1) == 1 ? flat_workbook(rows) : catalogue_workbook(rows);
}

// The newest official list in the shared data, or "" when the data is absent.
std::filesystem::path official_list() {
  const std::filesystem::path path =
      std::filesystem::path(TARIVO_SOURCE_DIR) / "../shared/data/hsn/HSN_SAC.2023-06.xlsx";
  return std::filesystem::exists(path) ? path : std::filesystem::path();
}

// ----- The benchmarks -------------------------------------------------------------------------

void BM_LoadExcel(benchmark::State& state) {
  const auto rows = static_cast<std::size_t>(state.range(0));
  const std::filesystem::path path = catalogue_workbook(rows);
  std::size_t kept = 0;
  for (auto _ : state) {
    HsnTable table = load_excel(path);
    kept = table.size();
    // Freeing the catalogue is the cost of dropping it later, not of loading it.
    state.PauseTiming();
    table = HsnTable();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * rows));
  state.counters["kept_rows"] = static_cast<double>(kept);
}

void BM_LoadExcelWithReport(benchmark::State& state) {
  const auto rows = static_cast<std::size_t>(state.range(0));
  const std::filesystem::path path = catalogue_workbook(rows);
  std::size_t dropped = 0;
  for (auto _ : state) {
    LoadReport report;
    LoadOptions options;
    options.report = &report;
    HsnTable table = load_excel(path, options);
    dropped = report.rows_read - report.rows_kept;
    state.PauseTiming();
    table = HsnTable();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * rows));
  state.counters["dropped_rows"] = static_cast<double>(dropped);
}

// The catalogues the index benchmarks work on, loaded once.
const HsnTable& loaded_catalogue(std::size_t rows) {
  static std::map<std::size_t, HsnTable> loaded;
  auto found = loaded.find(rows);
  if (found == loaded.end())
    found = loaded.emplace(rows, load_excel(catalogue_workbook(rows))).first;
  return found->second;
}

void BM_BuildParentIndex(benchmark::State& state) {
  const HsnTable& table = loaded_catalogue(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    ParentIndex index(table);
    benchmark::DoNotOptimize(index);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * table.size()));
}

// One lookup per catalogue row in turn, as tooltips ask for them.
void BM_ParentChainLookup(benchmark::State& state) {
  const HsnTable& table = loaded_catalogue(static_cast<std::size_t>(state.range(0)));
  const ParentIndex index(table);
  std::size_t position = 0;
  std::size_t found = 0;
  for (auto _ : state) {
    found += parent_chain(table, index, position).size();
    position = position + 1 == table.size() ? 0 : position + 1;
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_InflateAndParseFloor(benchmark::State& state) {
  const auto rows = static_cast<std::size_t>(state.range(0));
  const std::filesystem::path path = catalogue_workbook(rows);
  ParseCounts counts;
  for (auto _ : state) {
    counts = floor_load(path);
    benchmark::DoNotOptimize(counts);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * rows));
  state.counters["elements"] = static_cast<double>(counts.elements);
}

void BM_InflateOnlyFloor(benchmark::State& state) {
  const auto rows = static_cast<std::size_t>(state.range(0));
  const std::filesystem::path path = catalogue_workbook(rows);
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = inflate_only(path);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * rows));
  state.counters["xml_MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}

// The load as the window sees it: wall time, with the processor time of all its threads beside
// it, on the hierarchical (second argument 0) or the flat (1) catalogue.
void BM_Load(benchmark::State& state) {
  const std::filesystem::path path = workbook_of(state);
  std::size_t kept = 0;
  for (auto _ : state) {
    HsnTable table = load_excel(path);
    kept = table.size();
    state.PauseTiming();
    table = HsnTable();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * state.range(0)));
  state.counters["kept_rows"] = static_cast<double>(kept);
}

// The reader alone, its rows dropped: inflate and scanner with the catalogue build switched off.
void BM_ReadWithoutCatalogue(benchmark::State& state) {
  const std::filesystem::path path = workbook_of(state);
  std::size_t rows = 0;
  for (auto _ : state) {
    rows = 0;
    read_first_worksheet(path, [&](const SheetRow&) { ++rows; });
  }
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_ZlibInflateFloor(benchmark::State& state) {
  const std::filesystem::path path = workbook_of(state);
  std::size_t bytes = 0;
  for (auto _ : state) bytes = inflate_only(path);
  state.counters["xml_MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}

void BM_IsalInflateFloor(benchmark::State& state) {
  if (!TARIVO_HAVE_ISAL) {
    state.SkipWithError("this build has no ISA-L");
    return;
  }
  const std::filesystem::path path = workbook_of(state);
  std::size_t bytes = 0;
  for (auto _ : state) bytes = isal_inflate_only(path);
  state.counters["xml_MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}

// The official list of about 21,000 rows, from the shared data.
void BM_LoadOfficialList(benchmark::State& state) {
  const std::filesystem::path path = official_list();
  if (path.empty()) {
    state.SkipWithError("the official list is not in ../shared/data/hsn");
    return;
  }
  std::size_t kept = 0;
  for (auto _ : state) kept = load_excel(path).size();
  state.counters["kept_rows"] = static_cast<double>(kept);
}

long max_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Runs in a fresh process, so that nothing the benchmarks before it allocated is counted.
int measure_peak_memory(std::size_t rows) {
  const std::filesystem::path path = catalogue_workbook(rows);
  const long baseline = max_rss_kib();
  const HsnTable table = load_excel(path);
  const long peak = max_rss_kib();
  // The text the rows show, each row's three texts counted in full as if none were shared.
  std::size_t shown = 0;
  for (const HsnRow& row : table)
    shown += row.hsn.size() + row.description.size() + row.rate.size();
  std::printf("%ld %ld %zu %zu %zu\n", baseline, peak, table.memory_bytes(), table.size(), shown);
  return 0;
}

void BM_LoadPeakMemory(benchmark::State& state) {
  const auto rows = static_cast<std::size_t>(state.range(0));
  catalogue_workbook(rows);
  const std::string command = "'" + std::filesystem::read_symlink("/proc/self/exe").string() +
                              "' --peak-memory " + std::to_string(rows);
  long baseline = 0, peak = 0;
  std::size_t bytes = 0, kept = 0, shown = 0;
  for (auto _ : state) {
    FILE* child = popen(command.c_str(), "r");
    if (child == nullptr ||
        std::fscanf(child, "%ld %ld %zu %zu %zu", &baseline, &peak, &bytes, &kept, &shown) != 5) {
      state.SkipWithError("the measuring process failed");
    }
    if (child != nullptr) pclose(child);
  }
  constexpr double MIB = 1024.0 * 1024.0;
  const double growth = static_cast<double>(peak - baseline) * 1024.0;
  state.counters["baseline_MiB"] = static_cast<double>(baseline) / 1024.0;
  state.counters["peak_rss_MiB"] = static_cast<double>(peak) / 1024.0;
  state.counters["growth_MiB"] = growth / MIB;
  state.counters["catalogue_MiB"] = static_cast<double>(bytes) / MIB;
  state.counters["growth_per_catalogue"] = growth / static_cast<double>(bytes);
  state.counters["kept_rows"] = static_cast<double>(kept);
  state.counters["catalogue_B_per_row"] = static_cast<double>(bytes) / static_cast<double>(kept);
  state.counters["text_B_per_row"] = static_cast<double>(shown) / static_cast<double>(kept);
}

// ----- Hostile workbooks -----------------------------------------------------------------------

using Parts = std::vector<std::pair<const char*, std::string>>;

std::string relationship_xml(const std::string& id, const std::string& kind,
                             const std::string& target) {
  return "<Relationship Id=\"" + id + "\" Type=\"" + RELATIONSHIP_TYPES + kind + "\" Target=\"" +
         target + "\"/>";
}

// A workbook whose one worksheet is `sheet_data`; `sheets` and `relationships` replace the
// workbook's sheet list and its relationships when given.
Parts workbook_parts(const std::string& sheet_data, const std::string& sheets = "",
                     const std::string& relationships = "") {
  const std::string open_relationships =
      std::string("<Relationships xmlns=\"") + RELATIONSHIPS_NAMESPACE + "\">";
  return {
      {"_rels/.rels", open_relationships +
                          relationship_xml("rId1", "officeDocument", "xl/workbook.xml") +
                          "</Relationships>"},
      {"xl/workbook.xml",
       std::string("<workbook xmlns=\"") + MAIN_NAMESPACE +
           "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
           "<sheets>" +
           (sheets.empty() ? "<sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/>" : sheets) +
           "</sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       open_relationships +
           (relationships.empty() ? relationship_xml("rId1", "worksheet", "worksheets/sheet1.xml")
                                  : relationships) +
           "</Relationships>"},
      {"xl/worksheets/sheet1.xml", std::string("<worksheet xmlns=\"") + MAIN_NAMESPACE +
                                       "\"><sheetData>" + sheet_data + "</sheetData></worksheet>"},
  };
}

// One row of `n` attributes, all of whose names the scanner checks for a repeat.
Parts row_of_attributes(std::size_t n) {
  std::string row = "<row";
  for (std::size_t i = 0; i < n; ++i) row += " a" + std::to_string(i) + "=\"\"";
  return workbook_parts(row + "><c><v>1</v></c></row>");
}

// Letters drawn from a fixed seed, which keep a generated part from compressing so well that the
// zip-bomb bound refuses it.
class Letters {
 public:
  std::string next(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
      seed_ = seed_ * 1664525 + 1013904223;
      out += static_cast<char>('a' + (seed_ >> 24) % 16);
    }
    return out;
  }

 private:
  std::uint32_t seed_ = 12345;
};

// `n` hidden sheets, each naming the last of `n` relationships by an id of about 2,000 characters
// that shares its first 2,000 with every other id.
Parts sheets_with_lookalike_ids(std::size_t n) {
  const std::string prefix(2000, 'r');
  Letters letters;
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < n; ++i) ids.push_back(prefix + letters.next(8) + std::to_string(i));
  std::string sheets, relationships;
  for (std::size_t i = 0; i < n; ++i) {
    sheets += "<sheet name=\"" + letters.next(24) + "\" sheetId=\"" + std::to_string(i + 1) +
              "\" state=\"hidden\" r:id=\"" + ids.back() + "\"/>";
    relationships += relationship_xml(ids[i], "worksheet", "worksheets/sheet1.xml");
  }
  return workbook_parts("<row><c><v>1</v></c></row>", sheets, relationships);
}

// One inline-string cell of 148 MiB of letters, compressible enough to be a small file and not
// so much that the zip-bomb bound refuses it first.
Parts one_huge_cell() {
  constexpr std::size_t BYTES = std::size_t{148} << 20;
  Letters letters;
  std::vector<std::string> words;
  for (int i = 0; i < 16; ++i) words.push_back(letters.next(40));
  std::string text;
  text.reserve(BYTES + 40);
  while (text.size() < BYTES) text += words[letters.next(1)[0] - 'a'];
  return workbook_parts("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" + text +
                        "</t></is></c></row>");
}

// The path of a hostile workbook in the system's temporary folder, written on first use; later
// runs reuse it.
std::filesystem::path hostile_workbook(const std::string& name,
                                       const std::function<Parts()>& parts) {
  // The version in the name changes with the generator, so that no older file is reused.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "tarivo-bench";
  const std::filesystem::path path = folder / ("hostile-v1-" + name + ".xlsx");
  if (!std::filesystem::exists(path)) {
    std::filesystem::create_directories(folder);
    std::fprintf(stderr, "Preparing %s\n", path.string().c_str());
    write_package(path, parts());
  }
  return path;
}

std::filesystem::path hostile_workbook(const std::string& kind, std::size_t n) {
  return hostile_workbook(kind + "-" + std::to_string(n), [&] {
    return kind == "attributes" ? row_of_attributes(n) : sheets_with_lookalike_ids(n);
  });
}

// Loads a hostile workbook through the fast scanner where it can (state.range(1) == 1) or
// through expat alone (0), as the floor the load should approach.
void load_hostile(benchmark::State& state, const std::string& kind) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const bool fast = state.range(1) == 1;
  const std::filesystem::path path = hostile_workbook(kind, n);
  std::size_t rows = 0;
  for (auto _ : state) {
    xlsx::Package package = xlsx::Package::open_file(WorkbookFile::open(path));
    package.use_fast_scanner(fast);
    xlsx::read_package(package, [&](const SheetRow&) { ++rows; }, {});
  }
  if (rows != static_cast<std::size_t>(state.iterations()))
    state.SkipWithError("the one row was not read");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

void BM_LoadRowOfManyAttributes(benchmark::State& state) { load_hostile(state, "attributes"); }
void BM_LoadManySheetsWithLookalikeIds(benchmark::State& state) { load_hostile(state, "sheets"); }

std::filesystem::path huge_cell_workbook() { return hostile_workbook("huge-cell", one_huge_cell); }

// Runs in a fresh process: loads the workbook of the 148 MiB cell, which must be refused.
int measure_huge_cell_peak_memory() {
  const std::filesystem::path path = huge_cell_workbook();
  const long baseline = max_rss_kib();
  bool refused = false;
  try {
    read_first_worksheet(path, [](const SheetRow&) {});
  } catch (const Error& error) {
    refused = std::strstr(error.what(), "more than 32767 characters") != nullptr;
  }
  std::printf("%ld %ld %d %ju\n", baseline, max_rss_kib(), refused ? 1 : 0,
              static_cast<std::uintmax_t>(std::filesystem::file_size(path)));
  return 0;
}

void BM_RefuseHugeCellPeakMemory(benchmark::State& state) {
  huge_cell_workbook();
  const std::string command =
      "'" + std::filesystem::read_symlink("/proc/self/exe").string() + "' --peak-memory-cell";
  long baseline = 0, peak = 0;
  int refused = 0;
  std::uintmax_t file_bytes = 0;
  for (auto _ : state) {
    FILE* child = popen(command.c_str(), "r");
    if (child == nullptr ||
        std::fscanf(child, "%ld %ld %d %ju", &baseline, &peak, &refused, &file_bytes) != 4 ||
        refused != 1) {
      state.SkipWithError("the measuring process failed, or the cell was not refused");
    }
    if (child != nullptr) pclose(child);
  }
  state.counters["file_MiB"] = static_cast<double>(file_bytes) / (1024.0 * 1024.0);
  state.counters["baseline_MiB"] = static_cast<double>(baseline) / 1024.0;
  state.counters["peak_rss_MiB"] = static_cast<double>(peak) / 1024.0;
  state.counters["growth_MiB"] = static_cast<double>(peak - baseline) / 1024.0;
}

// Times are the thread's CPU time: the machines that run this are shared, and wall time there
// measures the neighbours as much as the load. The workbooks are read from the page cache.
BENCHMARK(BM_LoadExcel)->Arg(SMALL)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_InflateAndParseFloor)
    ->Arg(SMALL)
    ->Unit(benchmark::kMillisecond)

    ->Repetitions(5);
BENCHMARK(BM_InflateOnlyFloor)->Arg(SMALL)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_LoadExcel)->Arg(LARGE)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_InflateAndParseFloor)
    ->Arg(LARGE)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK(BM_InflateOnlyFloor)
    ->Arg(LARGE)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);
// The large workbook of each catalogue (0 the hierarchical, 1 the flat), in wall time with every
// thread's processor time beside it: the load runs on several threads.
void large_on_both_catalogues(benchmark::internal::Benchmark* b) {
  b->ArgsProduct({{LARGE}, {0, 1}})
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->MeasureProcessCPUTime()
      ->Iterations(1)
      ->Repetitions(5);
}
BENCHMARK(BM_Load)->Apply(large_on_both_catalogues);
BENCHMARK(BM_ReadWithoutCatalogue)->Apply(large_on_both_catalogues);
BENCHMARK(BM_IsalInflateFloor)->Apply(large_on_both_catalogues);
BENCHMARK(BM_ZlibInflateFloor)->Apply(large_on_both_catalogues);
BENCHMARK(BM_LoadOfficialList)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Repetitions(5);
BENCHMARK(BM_LoadExcelWithReport)
    ->Arg(LARGE)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK(BM_BuildParentIndex)
    ->Arg(SMALL)
    ->Arg(LARGE)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5);
BENCHMARK(BM_ParentChainLookup)->Arg(LARGE)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadPeakMemory)->Arg(LARGE)->Unit(benchmark::kMillisecond)->Iterations(1);
// {N, 1} through the fast scanner, {N, 0} through expat alone.
BENCHMARK(BM_LoadRowOfManyAttributes)
    ->ArgsProduct({{20'000, 40'000, 80'000}, {1, 0}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadManySheetsWithLookalikeIds)
    ->ArgsProduct({{8'192, 16'384, 32'768}, {1, 0}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefuseHugeCellPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// Writes the workbooks before timing starts, and checks once that loading each gives exactly the
// catalogue the generator meant, so the timed loads do real work on real rows.
bool prepare_workbooks() {
  for (const std::size_t rows : {SMALL, LARGE}) {
    std::fprintf(stderr, "Preparing the %zu-row workbook %s\n", rows,
                 catalogue_workbook(rows).string().c_str());
    if (load_excel(catalogue_workbook(rows)) != generate_catalogue(rows)) {
      std::fprintf(stderr, "Loading the %zu-row workbook does not give the generated catalogue\n",
                   rows);
      return false;
    }
  }
  return true;
}

}  // namespace
}  // namespace tarivo

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--peak-memory") == 0) {
    return tarivo::measure_peak_memory(std::strtoul(argv[2], nullptr, 10));
  }
  if (argc == 2 && std::strcmp(argv[1], "--peak-memory-cell") == 0) {
    return tarivo::measure_huge_cell_peak_memory();
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!tarivo::prepare_workbooks()) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
