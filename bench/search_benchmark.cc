// Times both searches on generated catalogues of 20,000 and 1,000,000 rows, each beside its
// floor: a plain substring scan (memmem) over the same descriptions and codes, which every search
// has to beat the pattern engine to come near.
//
// The budget/ entries show both sides of the whole-search budget (DEFAULT_SEARCH_BUDGET): for
// ordinary queries, `budget_used` is the largest share of the budget that one search used in
// processor time, which must stay far below 1; for a
// hostile pattern (one that needs milliseconds at each position of each row, within the engine's
// limits) the times are how long it runs until it stops as too complex (CPU: the processor time
// that the budget counts), and `stopped` is 1 when it did.
//
//   build/bench/search_benchmark --benchmark_repetitions=5 --benchmark_report_aggregates_only
//   build/bench/search_benchmark --benchmark_filter=budget/
#include <benchmark/benchmark.h>
#include <malloc.h>  // malloc_trim
#include <string.h>  // memmem

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <ctime>
#include <map>
#include <string>
#include <string_view>

#include "bench/catalogue_generator.h"
#include "core/error.h"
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

// The ordinary queries that the budget must never stop, and a hostile one that it must: each
// position of each row costs some 2^18 steps of the engine, within its limit of 1,000,000, so
// without the budget one keystroke would search a 20,000-row catalogue for about an hour.
constexpr std::string_view ORDINARY_QUERIES[] = {
    "milk", "other", "04..", "m.lk|0401", "^(?!.*other).*", "\u0926\u0942\u0927",  // दूध, milk
};
constexpr std::string_view HOSTILE_QUERY = "(?:.|.){18}\\d";

// Times one search of an ordinary query with the default budget, and reports the largest share of
// its allowance that it used.
void ordinary_within_budget(benchmark::State& state, SearchKind kind, std::string_view query) {
  const HsnTable& df = catalogue(static_cast<std::size_t>(state.range(0)));
  double most_used = 0;
  std::size_t found = 0;
  for (auto _ : state) {
    const std::clock_t start = std::clock();
    HsnTable result;
    try {
      result = search(df, kind, query, default_limit(kind)).rows;
    } catch (const Error& error) {
      state.SkipWithError(error.what());
      break;
    }
    const std::chrono::duration<double> took(static_cast<double>(std::clock() - start) /
                                             CLOCKS_PER_SEC);
    const std::chrono::duration<double> allowed = DEFAULT_SEARCH_BUDGET.allowed;
    most_used = std::max(most_used, took / allowed);
    found = result.size();
    release_untimed(state, result);
  }
  state.counters["found"] = static_cast<double>(found);
  state.counters["budget_used"] = most_used;
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * df.size()));
}

// Times how long a hostile query runs before the budget stops it.
void hostile_until_stopped(benchmark::State& state, SearchKind kind, std::string_view query) {
  const HsnTable& df = catalogue(static_cast<std::size_t>(state.range(0)));
  bool stopped = true;
  for (auto _ : state) {
    try {
      benchmark::DoNotOptimize(search(df, kind, query, default_limit(kind)));
      stopped = false;
    } catch (const Error&) {
    }
  }
  state.counters["stopped"] = stopped ? 1 : 0;
}

void register_budget() {
  for (const SearchKind kind : {SearchKind::predictive, SearchKind::exact}) {
    const std::string kind_name = kind == SearchKind::predictive ? "predictive" : "exact";
    for (const std::string_view query : ORDINARY_QUERIES) {
      auto* benchmark = benchmark::RegisterBenchmark(
          ("budget/ordinary/" + kind_name + "/" + std::string(query)).c_str(),
          ordinary_within_budget, kind, query);
      for (const std::size_t size : SIZES) benchmark->Arg(static_cast<std::int64_t>(size));
      benchmark->Unit(benchmark::kMillisecond);
    }
  }
  // The strict search takes the query as a pattern over codes alone, of eight characters at most,
  // where this one is quick; the search-as-you-type meets it in every description.
  auto* benchmark = benchmark::RegisterBenchmark(
      ("budget/hostile/predictive/" + std::string(HOSTILE_QUERY)).c_str(), hostile_until_stopped,
      SearchKind::predictive, HOSTILE_QUERY);
  for (const std::size_t size : SIZES) benchmark->Arg(static_cast<std::int64_t>(size));
  benchmark->Unit(benchmark::kMillisecond)->Iterations(5);
}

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
  register_budget();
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
