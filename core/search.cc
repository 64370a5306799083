#include "core/search.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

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

// The budget of one call of a compiled query, lifted when the call ends.
class BudgetScope {
 public:
  BudgetScope(MatchScratch& scratch, const SearchBudget& budget) : scratch_(scratch) {
    scratch_.start_budget(budget.base);
  }
  ~BudgetScope() { scratch_.end_budget(); }
  BudgetScope(const BudgetScope&) = delete;
  BudgetScope& operator=(const BudgetScope&) = delete;

 private:
  MatchScratch& scratch_;
};

}  // namespace

// Both tests are compiled before any row is looked at, so an invalid query never gets as far as
// a row; the scratch is the working memory they share.
struct CompiledQuery::Tests {
  Tests(std::string_view q, SearchKind kind)
      : description(q, tests_of(kind).description), code(q, tests_of(kind).code) {}

  QueryMatcher description;
  QueryMatcher code;
  mutable MatchScratch scratch;
};

CompiledQuery::CompiledQuery(SearchKind kind, std::string_view query, std::size_t limit,
                             SearchBudget budget)
    : kind_(kind), limit_(limit), budget_(budget) {
  const std::string q = prepare_query(query);
  tests_ = std::make_unique<Tests>(q, kind);
  marks_ = !q.empty();
  compiled_queries.fetch_add(1, std::memory_order_relaxed);
}

CompiledQuery::~CompiledQuery() = default;

std::size_t CompiledQuery::compilations() {
  return compiled_queries.load(std::memory_order_relaxed);
}

HsnTable CompiledQuery::filter(const HsnTable& df) const {
  const Tests& tests = *tests_;
  const BudgetScope budget(tests.scratch, budget_);
  return df.filter(
      [&](const HsnRow& row) {
        tests.scratch.extend_budget(budget_.per_row);
        const Subject description = checked_subject(row.description, row);
        const Subject code = checked_subject(row.hsn, row);
        return tests.description.matches(description, tests.scratch) ||
               tests.code.matches(code, tests.scratch);
      },
      limit_);
}

RowSpans CompiledQuery::spans(const HsnRow& row) const {
  RowSpans found;
  if (!marks_) return found;
  const BudgetScope budget(tests_->scratch, budget_);
  tests_->scratch.extend_budget(budget_.per_row);
  found.description =
      tests_->description.find_spans(checked_subject(row.description, row), tests_->scratch);
  found.hsn = tests_->code.find_spans(checked_subject(row.hsn, row), tests_->scratch);
  return found;
}

SearchResult search(const HsnTable& df, SearchKind kind, std::string_view query,
                    std::size_t limit) {
  if (df.empty() || query.empty()) return {df.empty_like(), nullptr};
  auto compiled = std::make_shared<const CompiledQuery>(kind, query, limit);
  HsnTable rows = compiled->filter(df);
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
