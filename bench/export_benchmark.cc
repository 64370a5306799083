// Exporting a catalogue with save_excel, beside its floor: deflating the same worksheet XML at
// the same zlib level into a reused buffer, writing nothing else. Both run on the same generated
// catalogues in one run, so their ratio can be read directly. The export runs twice, flushed to
// the disk as shipped and with the flushes replaced by nothing, so that their cost is read in the
// same run.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/catalogue_generator.h"
#include "core/export.h"
#include "core/hsn_table.h"
#include "core/platform/replace_file_seam.h"
#include "core/spreadsheet/xlsx/writer.h"

namespace tarivo {
namespace {

constexpr std::size_t SMALL = 20'000;
constexpr std::size_t LARGE = 1'000'000;

// The generated catalogue of `rows` rows, made once per run.
const HsnTable& catalogue(std::size_t rows) {
  static std::map<std::size_t, HsnTable> made;
  auto found = made.find(rows);
  if (found == made.end()) found = made.emplace(rows, generate_catalogue(rows)).first;
  return found->second;
}

std::filesystem::path export_path(std::size_t rows) {
  return std::filesystem::temp_directory_path() / "tarivo-bench" /
         ("export-" + std::to_string(rows) + "-rows.xlsx");
}

// The worksheet XML that save_excel wrote for the catalogue of `rows` rows.
std::string exported_sheet(std::size_t rows) {
  const std::filesystem::path path = export_path(rows);
  save_excel(catalogue(rows), path);
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (zip == nullptr) throw std::runtime_error("cannot open " + path.string());
  zip_stat_t stat;
  zip_file_t* file = zip_stat(zip, "xl/worksheets/sheet1.xml", 0, &stat) == 0
                         ? zip_fopen(zip, "xl/worksheets/sheet1.xml", 0)
                         : nullptr;
  if (file == nullptr) throw std::runtime_error("no worksheet in " + path.string());
  std::string xml(stat.size, '\0');
  if (zip_fread(file, xml.data(), stat.size) != static_cast<zip_int64_t>(stat.size)) {
    throw std::runtime_error("cannot read the worksheet of " + path.string());
  }
  zip_fclose(file);
  zip_discard(zip);
  return xml;
}

// Deflates `xml` as a zip entry is deflated (raw deflate, zlib's default memory level) and
// returns the compressed size; the output goes to one reused buffer.
std::size_t deflate_only(const std::string& xml, std::vector<unsigned char>& out) {
  z_stream stream{};
  if (deflateInit2(&stream, EXPORT_DEFLATE_LEVEL, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(xml.data()));
  stream.avail_in = static_cast<uInt>(xml.size());
  std::size_t total = 0;
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    status = deflate(&stream, Z_FINISH);
    if (status == Z_STREAM_ERROR) throw std::runtime_error("deflate failed");
    total += out.size() - stream.avail_out;
  }
  deflateEnd(&stream);
  return total;
}

// Arguments: the rows, then 1 to flush the file and its folder to the disk as save_excel does, 0
// to skip the flushes. The counter flush_ms is the wall time spent waiting for the flushes, per
// export.
void BM_SaveExcel(benchmark::State& state) {
  const auto rows = static_cast<std::size_t>(state.range(0));
  const bool flushed = state.range(1) != 0;
  const HsnTable& table = catalogue(rows);
  const std::filesystem::path path = export_path(rows);
  std::chrono::steady_clock::duration flushing{};
  platform::ScopedFileCalls calls({.flush = [&](int fd) {
    if (!flushed) return 0;
    const auto start = std::chrono::steady_clock::now();
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    flushing += std::chrono::steady_clock::now() - start;
    return error;
  }});
  for (auto _ : state) save_excel(table, path);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * table.size()));
  state.counters["flush_ms"] =
      std::chrono::duration<double, std::milli>(flushing).count() / state.iterations();
  state.counters["rows"] = static_cast<double>(table.size());
  state.counters["file_MiB"] = static_cast<double>(std::filesystem::file_size(path)) / (1 << 20);
}

void BM_DeflateFloor(benchmark::State& state) {
  const auto rows = static_cast<std::size_t>(state.range(0));
  const std::string xml = exported_sheet(rows);
  std::vector<unsigned char> out(1 << 20);
  std::size_t compressed = 0;
  for (auto _ : state) {
    compressed = deflate_only(xml, out);
    benchmark::DoNotOptimize(compressed);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * catalogue(rows).size()));
  state.counters["sheet_MiB"] = static_cast<double>(xml.size()) / (1 << 20);
  state.counters["deflated_MiB"] = static_cast<double>(compressed) / (1 << 20);
}

// Times are the thread's CPU time, system time of the writes included: the machines that run
// this are shared, and wall time there measures the neighbours as much as the export. The
// unflushed export goes to the page cache. Waiting for the disk takes no CPU time, so the cost
// of the flushes is read in flush_ms, and in the wall-time column ("Time"), flushed against
// unflushed, where the machine is quiet enough.
BENCHMARK(BM_SaveExcel)
    ->ArgsProduct({{SMALL}, {1, 0}})
    ->ArgNames({"rows", "flushed"})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5);
BENCHMARK(BM_DeflateFloor)->Arg(SMALL)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_SaveExcel)
    ->ArgsProduct({{LARGE}, {1, 0}})
    ->ArgNames({"rows", "flushed"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK(BM_DeflateFloor)
    ->Arg(LARGE)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);

}  // namespace
}  // namespace tarivo

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::filesystem::create_directories(std::filesystem::temp_directory_path() / "tarivo-bench");
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
