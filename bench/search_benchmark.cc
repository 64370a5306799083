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
//   taskset -c 0,1 build/bench/search_benchmark --benchmark_filter='typing/|memchr_floor/'
//
// The typing/ entries type queries key by key into the search-as-you-type over 1,000,000 rows
// (888,340 kept), as the window does, and report the median and the slowest keystroke; beside
// them memchr_floor/, one pass over the same descriptions' bytes on one thread and on two.
#include <benchmark/benchmark.h>
#include <malloc.h>  // malloc_trim
#include <string.h>  // memmem

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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

// The queries of the typing entries, each typed key by key (one character more per keystroke),
// as the window searches them: a common word, a word a third of the rows hold, one that nothing
// holds, two patterns with a required literal, one with none, a phrase and a Hindi word.
constexpr std::string_view TYPED_QUERIES[] = {
    "milk",
    "other",
    "zzzq",
    "04..",
    "m.lk|0401",
    "\\d{9}",
    "portable computers",
    "\u0926\u0942\u0927",  // दूध, milk
};

// The field's text after each keystroke of typing `query`, trimmed as the window trims it.
std::vector<std::string> keystrokes(std::string_view query) {
  std::vector<std::string> typed;
  for (std::size_t at = 1; at <= query.size(); ++at) {
    if (at < query.size() && (static_cast<unsigned char>(query[at]) & 0xC0) == 0x80) continue;
    std::string_view text = query.substr(0, at);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    typed.emplace_back(text);
  }
  return typed;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

// Types `queries` key by key into the search-as-you-type over the catalogue of state.range(0)
// rows; each iteration types them all. Reports the wall time of each keystroke's search (the
// previous result is dropped outside it): `median_ms` and `slowest_ms` over every keystroke of
// every iteration. A keystroke whose text is not a valid pattern yet ('\\') counts as well.
void typing(benchmark::State& state, std::vector<std::string_view> queries) {
  const HsnTable& df = catalogue(static_cast<std::size_t>(state.range(0)));
  std::vector<double> each;
  std::size_t keys = 0;
  for (auto _ : state) {
    for (const std::string_view query : queries) {
      for (const std::string& text : keystrokes(query)) {
        HsnTable result;
        const auto start = std::chrono::steady_clock::now();
        try {
          result = search_predictive(df, text);
        } catch (const Error&) {
        }
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        each.push_back(took.count());
        benchmark::DoNotOptimize(result);
        release_untimed(state, result);
        ++keys;
      }
    }
  }
  state.counters["median_ms"] = median(each);
  state.counters["slowest_ms"] = each.empty() ? 0.0 : *std::max_element(each.begin(), each.end());
  state.counters["keys"] = static_cast<double>(keys);
}

// The floor of the typing entries: one pass of memchr for a byte no description holds over the
// descriptions' bytes, laid end to end, on state.range(1) threads (each its share, the threads
// started inside the timing, as a search starts its own).
void memchr_floor(benchmark::State& state) {
  const HsnTable& df = catalogue(static_cast<std::size_t>(state.range(0)));
  static std::map<std::size_t, std::string> laid_out;
  std::string& bytes = laid_out[df.size()];
  if (bytes.empty()) {
    for (const HsnRow& row : df) bytes += row.description;
  }
  const auto threads = static_cast<std::size_t>(state.range(1));
  for (auto _ : state) {
    std::vector<const void*> found(threads);
    const std::size_t share = bytes.size() / threads;
    std::vector<std::thread> others;
    for (std::size_t t = 1; t < threads; ++t) {
      others.emplace_back([&, t] {
        const std::size_t begin = t * share;
        const std::size_t end = t + 1 == threads ? bytes.size() : begin + share;
        found[t] = std::memchr(bytes.data() + begin, '\x01', end - begin);
      });
    }
    found[0] = std::memchr(bytes.data(), '\x01', threads == 1 ? bytes.size() : share);
    for (std::thread& other : others) other.join();
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void register_typing() {
  for (const std::string_view query : TYPED_QUERIES) {
    benchmark::RegisterBenchmark(("typing/" + std::string(query)).c_str(), typing,
                                 std::vector<std::string_view>{query})
        ->Arg(1'000'000)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark(
      "typing/every_query", typing,
      std::vector<std::string_view>(std::begin(TYPED_QUERIES), std::end(TYPED_QUERIES)))
      ->Arg(20'000)
      ->Arg(1'000'000)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("memchr_floor/descriptions", memchr_floor)
      ->Args({1'000'000, 1})
      ->Args({1'000'000, 2})
      ->Unit(benchmark::kMillisecond);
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
  register_typing();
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
