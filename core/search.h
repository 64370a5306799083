// The two catalogue searches, the strict whole-word search and the search-as-you-type, and the
// compiled query behind both, which also marks where a row matched.
//
// Both hand the query to PCRE2 (8-bit, UTF with Unicode properties), so word characters, digits,
// whitespace and word boundaries are the Unicode classes: \d matches Devanagari digits, \b sees
// 'é' as a word character. The strict search's description test takes combining marks as word
// characters too, so "पानी" (ending in a vowel sign) is a whole word. Both begin the same way: an
// empty table or an empty query gives an empty table and no error, before the query is looked at
// (so '(' on an empty catalogue is not an error); otherwise q is the query in lower case (ICU, root
// locale) with leading and trailing Unicode whitespace removed. A query of whitespace alone is
// searched with an empty q, which matches everywhere; callers trim the query first, so it never
// reaches a search. Being lower-cased, an escape typed in upper case acts as its lower-case twin
// (\D as \d, \B as \b). Each search checks and compiles all its patterns before it looks at any
// row, so a failure leaves no partial result.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <stop_token>
#include <string_view>
#include <vector>

#include "core/hsn_table.h"
#include "core/pattern.h"
#include "core/search_messages.h"

namespace tarivo {

// How long one search may run on the processor, whatever the size of the catalogue: its filter
// on every thread that works for it, its literal scans and the marks of its rows, together. Past
// that it fails with PATTERN_TOO_COMPLEX_MESSAGE and SEARCH_TIME_LIMIT_REASON, as when the engine
// gives up on one row. The engine's own limits apply afresh to each row and to each position in
// it, so without this a pattern that keeps within them at every position, yet needs milliseconds
// for each, would hold a processor for minutes. Nothing waits for a search (it runs off the
// window's thread and a newer one cancels it), so this is a safety net, not a pace.
struct SearchBudget {
  std::chrono::nanoseconds allowed;
};

// The budget of every search, in processor time. The queries people type need a few milliseconds
// for a million rows; bench/search_benchmark.cc measures both sides.
inline constexpr SearchBudget DEFAULT_SEARCH_BUDGET = {std::chrono::seconds(1)};

// The most rows that the search-as-you-type returns by default.
inline constexpr std::size_t PREDICTIVE_LIMIT = 300;

// The two searches.
enum class SearchKind {
  exact,       // search_exact: whole words or phrases, and whole codes
  predictive,  // search_predictive: the query as a pattern, anywhere
};

// A limit that keeps every row.
inline constexpr std::size_t NO_LIMIT = static_cast<std::size_t>(-1);

// The most rows that a search of `kind` keeps unless told otherwise: every row for the strict
// search, PREDICTIVE_LIMIT for the search-as-you-type.
//   default_limit(SearchKind::predictive) == 300
constexpr std::size_t default_limit(SearchKind kind) {
  return kind == SearchKind::predictive ? PREDICTIVE_LIMIT : NO_LIMIT;
}

// Returns, in table order, the rows whose description holds q as a whole word or phrase (taken
// literally, without regard to case, between word boundaries; word characters are letters,
// digits, combining marks and connector punctuation), or whose code as a whole matches
// q taken as a regular expression (case-sensitive, anchored at both ends, so 'a|ab' matches the
// code "ab" and '0401$' does not match "0401\n"). Rows keep their `row_number`; `df` is not
// changed.
// Throws Error with INVALID_PATTERN_MESSAGE when q is not a valid pattern (even though the
// description test takes it literally), PATTERN_TOO_COMPLEX_MESSAGE, INVALID_QUERY_TEXT_MESSAGE,
// INVALID_ROW_TEXT_MESSAGE or SEARCH_FAILED_MESSAGE.
//   search_exact(df, "milk")  finds "skimmed milk powder", not "buttermilk"
//   search_exact(df, "04..")  finds every four-character code that begins with "04"
//   search_exact(df, "18%")   finds no description: no word character follows the '%'
// It is search(df, SearchKind::exact, query, NO_LIMIT).rows.
HsnTable search_exact(const HsnTable& df, std::string_view query);

// Returns the first `limit` rows, in table order, whose description holds a match of q taken as
// a regular expression (without regard to case) or whose code holds a match of it
// (case-sensitive). Rows keep their `row_number`; `df` is not changed. Errors as for
// search_exact; a pattern is checked even when `limit` is 0.
//   search_predictive(df, "mil")  finds "milk", "military" and "buttermilk"
//   search_predictive(df, ".")    returns the first 300 rows
// It is search(df, SearchKind::predictive, query, limit).rows.
HsnTable search_predictive(const HsnTable& df, std::string_view query,
                           std::size_t limit = PREDICTIVE_LIMIT);

// Where a query matched in one row: byte spans of its `hsn` and of its `description`, in order.
struct RowSpans {
  std::vector<MatchSpan> hsn;
  std::vector<MatchSpan> description;

  friend bool operator==(const RowSpans&, const RowSpans&) = default;
};

// A query compiled once for one of the two searches: q (the query prepared as the searches
// prepare it), the tests of its description and of its code, and the most rows it keeps. The
// same object gives the rows of a table that pass (`filter`) and the parts of a row that made it
// pass (`spans`), so a list of results and the marks painted on it come from one compilation.
// Its const methods may be called from several threads at once (each call takes working memory
// of its own from a pool), and all calls draw on the one budget of the search, given to the
// constructor: once `filter` and `spans` together have spent it, a call that still needs the
// engine fails as too complex.
class CompiledQuery {
 public:
  // Prepares q from `query` and compiles the tests of the search `kind`, which keeps at most
  // `limit` rows; the calls of `filter` and `spans` together run within `budget`. Throws Error with
  // INVALID_QUERY_TEXT_MESSAGE for a query that is not UTF-8, or INVALID_PATTERN_MESSAGE when q
  // is not a valid pattern (for the strict search too).
  //   CompiledQuery(SearchKind::predictive, "m.lk", PREDICTIVE_LIMIT)
  CompiledQuery(SearchKind kind, std::string_view query, std::size_t limit,
                SearchBudget budget = DEFAULT_SEARCH_BUDGET);
  ~CompiledQuery();
  CompiledQuery(const CompiledQuery&) = delete;
  CompiledQuery& operator=(const CompiledQuery&) = delete;

  SearchKind kind() const { return kind_; }
  std::size_t limit() const { return limit_; }

  // Returns the first `limit` rows of `df`, in table order, whose description passes the
  // description test or whose code passes the code test; rows keep their `row_number`. An error
  // thrown by a row (INVALID_ROW_TEXT_MESSAGE, PATTERN_TOO_COMPLEX_MESSAGE, SEARCH_FAILED_MESSAGE)
  // ends it with no result, as does running past the budget (PATTERN_TOO_COMPLEX_MESSAGE); the
  // error is the one of the first such row in table order, as a search row by row would meet it.
  // Throws SearchCancelled within about a millisecond of `stop` being requested.
  //   CompiledQuery(SearchKind::exact, "milk", NO_LIMIT).filter(df) == search_exact(df, "milk")
  HsnTable filter(const HsnTable& df, std::stop_token stop = {}) const;

  // Returns the parts of `row` that made it pass: for the strict search every whole-word
  // occurrence of q in the description and the whole code when it matches q in full; for the
  // search-as-you-type every match of q in the description and in the code. A q that is empty
  // marks nothing. Throws Error with INVALID_ROW_TEXT_MESSAGE for a text that is not UTF-8, or
  // PATTERN_TOO_COMPLEX_MESSAGE when the engine gives up or the search's budget runs out (the
  // marks of that row are then cut short), and SearchCancelled when `stop` is requested.
  //   CompiledQuery(SearchKind::exact, "milk", NO_LIMIT).spans({"0401", "milk and milk", "", 0})
  //       == RowSpans{{}, {{0, 4}, {9, 13}}}
  RowSpans spans(const HsnRow& row, std::stop_token stop = {}) const;

  // How many queries this process has compiled so far, for tests that check that one search
  // compiles its query once.
  static std::size_t compilations();

 private:
  struct Tests;
  SearchKind kind_;
  std::size_t limit_;
  bool marks_ = false;  // whether q is non-empty, so that `spans` has something to mark
  std::unique_ptr<Tests> tests_;
};

// One search's outcome: the rows it found, and the compiled query that found them, which marks
// what matched in each row; null when the search was decided without looking at the query.
struct SearchResult {
  HsnTable rows;
  std::shared_ptr<const CompiledQuery> query;
};

// Runs the search `kind` of `query` over `df`, keeping at most `limit` rows: an empty table or an
// empty query gives an empty table and no compiled query; otherwise the query is compiled once
// (with DEFAULT_SEARCH_BUDGET) and filters the table. Throws as CompiledQuery does, and
// SearchCancelled once `stop` is requested.
//   search(df, SearchKind::exact, "milk", NO_LIMIT).rows == search_exact(df, "milk")
SearchResult search(const HsnTable& df, SearchKind kind, std::string_view query, std::size_t limit,
                    std::stop_token stop = {});

// Returns the spans of `row` for `query` in the search `kind`: CompiledQuery(kind, query,
// default_limit(kind)).spans(row).
//   match_spans(SearchKind::predictive, "8471", {"84713010", "…", "", 0}).hsn == {{0, 4}}
RowSpans match_spans(SearchKind kind, std::string_view query, const HsnRow& row);

}  // namespace tarivo
