#include "core/search.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/pattern.h"
#include "core/text_rules.h"
#include "core/utf8.h"

namespace tarivo {
namespace {

// Returns q: the query in lower case, then trimmed. The query is checked first, since the JIT
// would read invalid UTF-8 out of bounds.
std::string prepare_query(std::string_view query) {
  if (!is_valid_utf8(query)) throw Error(std::string(INVALID_QUERY_TEXT_MESSAGE));
  return std::string(trim(to_lower(query)));
}

// Looks at a row's text once: the literal scans use what it learns, and only non-ASCII text
// needs the full UTF-8 check that lets the engine skip its own.
Subject checked_subject(std::string_view text, const HsnRow& row) {
  Subject subject(text);
  if (!subject.ascii && !is_valid_utf8(text)) {
    throw Error(fill_message(INVALID_ROW_TEXT_MESSAGE, {std::to_string(row.row_number)}));
  }
  return subject;
}

// The tests of each search, by text: the description's and the code's.
struct SearchTests {
  QueryTest description;
  QueryTest code;
};

constexpr SearchTests tests_of(SearchKind kind) {
  return kind == SearchKind::exact
             ? SearchTests{QueryTest::holds_phrase_caseless, QueryTest::is_full_match}
             : SearchTests{QueryTest::contains_match_caseless, QueryTest::contains_match};
}

std::atomic<std::size_t> compiled_queries{0};

// How many rows pass between two looks at the stop and the clock, outside the engine: enough to
// make the look cheap, few enough that rows of tens of thousands of characters still stop the
// search within a millisecond or so.
constexpr std::size_t ROWS_PER_CHECK = 16;

}  // namespace

// Both tests are compiled before any row is looked at, so an invalid query never gets as far as
// a row. The allowance is the search's budget, which every call spends; the spare scratches are
// working memory that calls take and give back, so calls on several threads never share one.
struct CompiledQuery::Tests {
  Tests(std::string_view q, SearchKind kind, SearchBudget budget)
      : description(q, tests_of(kind).description),
        code(q, tests_of(kind).code),
        allowance(budget.allowed) {}

  QueryMatcher description;
  QueryMatcher code;
  mutable SearchAllowance allowance;
  mutable std::mutex spare_mutex;
  mutable std::vector<std::unique_ptr<MatchScratch>> spare;

  class Work;
};

// One call's working memory, taken from the compiled query's spares (or made) and metered
// against its allowance; charged and given back when the call ends.
class CompiledQuery::Tests::Work {
 public:
  Work(const Tests& tests, std::stop_token stop) : tests_(tests) {
    {
      const std::lock_guard lock(tests_.spare_mutex);
      if (!tests_.spare.empty()) {
        scratch_ = std::move(tests_.spare.back());
        tests_.spare.pop_back();
      }
    }
    if (!scratch_) scratch_ = std::make_unique<MatchScratch>();
    scratch_->begin_work(&tests_.allowance, std::move(stop));
  }
  ~Work() {
    scratch_->end_work();
    const std::lock_guard lock(tests_.spare_mutex);
    tests_.spare.push_back(std::move(scratch_));
  }
  Work(const Work&) = delete;
  Work& operator=(const Work&) = delete;

  MatchScratch& scratch() { return *scratch_; }

 private:
  const Tests& tests_;
  std::unique_ptr<MatchScratch> scratch_;
};

CompiledQuery::CompiledQuery(SearchKind kind, std::string_view query, std::size_t limit,
                             SearchBudget budget)
    : kind_(kind), limit_(limit) {
  const std::string q = prepare_query(query);
  tests_ = std::make_unique<Tests>(q, kind, budget);
  marks_ = !q.empty();
  compiled_queries.fetch_add(1, std::memory_order_relaxed);
}

CompiledQuery::~CompiledQuery() = default;

std::size_t CompiledQuery::compilations() {
  return compiled_queries.load(std::memory_order_relaxed);
}

HsnTable CompiledQuery::filter(const HsnTable& df, std::stop_token stop) const {
  const Tests& tests = *tests_;
  Tests::Work work(tests, std::move(stop));
  MatchScratch& scratch = work.scratch();
  scratch.check();
  std::size_t rows_to_check = ROWS_PER_CHECK;
  return df.filter(
      [&](const HsnRow& row) {
        if (--rows_to_check == 0) {
          rows_to_check = ROWS_PER_CHECK;
          scratch.check();
        }
        const Subject description = checked_subject(row.description, row);
        const Subject code = checked_subject(row.hsn, row);
        return tests.description.matches(description, scratch) || tests.code.matches(code, scratch);
      },
      limit_);
}

RowSpans CompiledQuery::spans(const HsnRow& row, std::stop_token stop) const {
  RowSpans found;
  if (!marks_) return found;
  // Only the stop is looked at between the texts: a row that needs no attempt of the engine is
  // marked even after the budget is spent.
  if (stop.stop_requested()) throw SearchCancelled{};
  Tests::Work work(*tests_, stop);
  MatchScratch& scratch = work.scratch();
  found.description =
      tests_->description.find_spans(checked_subject(row.description, row), scratch);
  if (stop.stop_requested()) throw SearchCancelled{};
  found.hsn = tests_->code.find_spans(checked_subject(row.hsn, row), scratch);
  return found;
}

SearchResult search(const HsnTable& df, SearchKind kind, std::string_view query, std::size_t limit,
                    std::stop_token stop) {
  if (df.empty() || query.empty()) return {df.empty_like(), nullptr};
  auto compiled = std::make_shared<const CompiledQuery>(kind, query, limit);
  HsnTable rows = compiled->filter(df, std::move(stop));
  return {std::move(rows), std::move(compiled)};
}
HsnTable search_exact(const HsnTable& df, std::string_view query) {
  return search(df, SearchKind::exact, query, NO_LIMIT).rows;
}

HsnTable search_predictive(const HsnTable& df, std::string_view query, std::size_t limit) {
  return search(df, SearchKind::predictive, query, limit).rows;
}

RowSpans match_spans(SearchKind kind, std::string_view query, const HsnRow& row) {
  return CompiledQuery(kind, query, default_limit(kind)).spans(row);
}

}  // namespace tarivo
