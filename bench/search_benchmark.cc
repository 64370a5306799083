// Times both searches on generated catalogues of 20,000 and 1,000,000 rows, each beside its
// floor: a plain substring scan (memmem) over the same descriptions and codes, which every search
// has to beat the pattern engine to come near.
//
//   build/bench/search_benchmark --benchmark_repetitions=5 --benchmark_report_aggregates_only
#include <benchmark/benchmark.h>
#include <malloc.h>  // malloc_trim
#include <string.h>  // memmem

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "bench/catalogue_generator.h"
#include "core/hsn_table.h"
#include "core/search.h"

namespace tarivo {
namespace {

constexpr std::size_t SIZES[] = {20'000, 1'000'000};

// The queries: one that matches nothing, a word that a third of the rows hold ("other"), a word
// the vocabulary lacks, a regular expression, and one that matches nothing, so that the engine
// sees every row.
constexpr std::string_view NOTHING = "zzzq";
constexpr std::string_view COMMON_WORD = "other";
constexpr std::string_view ABSENT_WORD = "zeppelin";
constexpr std::string_view PATTERN = "m.lk|cre+am";
constexpr std::string_view PATTERN_MATCHING_NOTHING = "zz.q";

const HsnTable& catalogue(std::size_t rows) {
  static std::map<std::size_t, HsnTable> made;
  auto found = made.find(rows);
  if (found == made.end()) found = made.emplace(rows, generate_catalogue(rows)).first;
  return found->second;
}

// Frees a search result outside the timing: dropping the previous result is the caller's work
// (the window does it when it shows the next one), not the search's. malloc_trim makes glibc
// merge the freed blocks now; it would otherwise do so inside the next search's first large
// allocation.
void release_untimed(benchmark::State& state, HsnTable& result) {
  state.PauseTiming();
  result = HsnTable();
  malloc_trim(0);
  state.ResumeTiming();
}

bool holds(std::string_view text, std::string_view needle) {
  return memmem(text.data(), text.size(), needle.data(), needle.size()) != nullptr;
}

// The floor: whether each description or code holds the query's bytes, counted, with no table
// built.
void memmem_floor(benchmark::State& state, std::string_view query) {
  const HsnTable& df = catalogue(static_cast<std::size_t>(state.range(0)));
  std::size_t found = 0;
  for (auto _ : state) {
    found = 0;
    for (const HsnRow& row : df) found += holds(row.description, query) || holds(row.hsn, query);
    benchmark::DoNotOptimize(found);
  }
  state.counters["found"] = static_cast<double>(found);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * df.size()));
}

// Times one search of `query` over the catalogue of state.range(0) rows.
template <HsnTable (*search)(const HsnTable&, std::string_view)>
void run_search(benchmark::State& state, std::string_view query) {
  const HsnTable& df = catalogue(static_cast<std::size_t>(state.range(0)));
  std::size_t found = 0;
  std::size_t result_bytes = 0;
  for (auto _ : state) {
    HsnTable result = search(df, query);
    found = result.size();
    // What the result holds beyond the catalogue it shares.
    result_bytes = result.memory_bytes() - df.memory_bytes();
    benchmark::DoNotOptimize(result);
    release_untimed(state, result);
  }
  state.counters["found"] = static_cast<double>(found);
  state.counters["bytes_per_match"] =
      found == 0 ? 0.0 : static_cast<double>(result_bytes) / static_cast<double>(found);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * df.size()));
}

// The window always asks for the default limit.
HsnTable predictive_search(const HsnTable& df, std::string_view query) {
  return search_predictive(df, query);
}

constexpr auto predictive = run_search<predictive_search>;
constexpr auto exact = run_search<search_exact>;

void register_all() {
  struct Entry {
    const char* name;
    void (*run)(benchmark::State&, std::string_view);
    std::string_view query;
  };
  const Entry entries[] = {
      {"memmem_floor/zzzq", memmem_floor, NOTHING},
      {"memmem_floor/other", memmem_floor, COMMON_WORD},
      {"memmem_floor/zeppelin", memmem_floor, ABSENT_WORD},
      {"search_predictive/zzzq", predictive, NOTHING},
      {"search_predictive/other", predictive, COMMON_WORD},
      {"search_predictive/m.lk|cre+am", predictive, PATTERN},
      {"search_predictive/zz.q", predictive, PATTERN_MATCHING_NOTHING},
      {"search_exact/zeppelin", exact, ABSENT_WORD},
      {"search_exact/other", exact, COMMON_WORD},
      {"search_exact/m.lk|cre+am", exact, PATTERN},
  };
  for (const Entry& entry : entries) {
    auto* benchmark = benchmark::RegisterBenchmark(entry.name, entry.run, entry.query);
    for (const std::size_t size : SIZES) benchmark->Arg(static_cast<std::int64_t>(size));
    benchmark->Unit(benchmark::kMillisecond);
  }
}

}  // namespace
}  // namespace tarivo

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  tarivo::register_all();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
