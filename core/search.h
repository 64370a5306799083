// The two catalogue searches: the strict whole-word search and the search-as-you-type.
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

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "core/hsn_table.h"
#include "core/pattern.h"
#include "core/search_messages.h"

namespace tarivo {

// The most rows that the search-as-you-type returns by default.
inline constexpr std::size_t PREDICTIVE_LIMIT = 300;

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
HsnTable search_exact(const HsnTable& df, std::string_view query);

// Returns the first `limit` rows, in table order, whose description holds a match of q taken as
// a regular expression (without regard to case) or whose code holds a match of it
// (case-sensitive). Rows keep their `row_number`; `df` is not changed. Errors as for
// search_exact; a pattern is checked even when `limit` is 0.
//   search_predictive(df, "mil")  finds "milk", "military" and "buttermilk"
//   search_predictive(df, ".")    returns the first 300 rows
HsnTable search_predictive(const HsnTable& df, std::string_view query,
                           std::size_t limit = PREDICTIVE_LIMIT);

// The two searches, for asking where a query matched.
enum class SearchKind {
  exact,       // search_exact
  predictive,  // search_predictive
};

// Where a query matched in one row: byte spans of its `hsn` and of its `description`, in order.
struct RowSpans {
  std::vector<MatchSpan> hsn;
  std::vector<MatchSpan> description;

  friend bool operator==(const RowSpans&, const RowSpans&) = default;
};

// Finds the parts of rows that made them match a search: for search_exact every whole-word
// occurrence of q in the description and the whole code when it matches q in full; for
// search_predictive every match of q in the description and in the code. q and both tests are
// those of the search, compiled once, with the same limits. Holds working memory, so one finder
// serves one thread at a time.
class MatchFinder {
 public:
  // Compiles the search's tests for `query`. A query that is empty, or empty once trimmed, finds
  // no spans. Throws Error as the search does for an invalid query.
  //   MatchFinder(SearchKind::exact, "milk")
  MatchFinder(SearchKind kind, std::string_view query);
  ~MatchFinder();
  MatchFinder(const MatchFinder&) = delete;
  MatchFinder& operator=(const MatchFinder&) = delete;

  // Returns the spans of `row`. Throws Error with INVALID_ROW_TEXT_MESSAGE for a text that is not
  // UTF-8, or PATTERN_TOO_COMPLEX_MESSAGE when the engine gives up.
  //   MatchFinder(SearchKind::exact, "milk").spans({"0401", "milk and milk", "", 0})
  //       == RowSpans{{}, {{0, 4}, {9, 13}}}
  RowSpans spans(const HsnRow& row) const;

 private:
  struct Tests;
  std::unique_ptr<Tests> tests_;
};

// Returns the spans of `row` for `query` in the search `kind`: MatchFinder(kind, query).spans(row).
//   match_spans(SearchKind::predictive, "8471", {"84713010", "…", "", 0}).hsn == {{0, 4}}
RowSpans match_spans(SearchKind kind, std::string_view query, const HsnRow& row);

}  // namespace tarivo
