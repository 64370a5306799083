// The two catalogue searches: the strict whole-word search and the search-as-you-type.
//
// Both hand the query to PCRE2 (8-bit, UTF with Unicode properties), so word characters, digits,
// whitespace and word boundaries are the Unicode classes: \d matches Devanagari digits, \b sees
// 'é' as a word character. Both begin the same way: an empty table or an empty query gives an
// empty table and no error, before the query is looked at (so '(' on an empty catalogue is not an
// error); otherwise q is the query in lower case (ICU, root locale) with leading and trailing
// Unicode whitespace removed. A query of whitespace alone is searched with an empty q, which
// matches everywhere; callers trim the query first, so it never reaches a search. Being
// lower-cased, an escape typed in upper case acts as its lower-case twin (\D as \d, \B as \b).
// Each search checks and compiles all its patterns before it looks at any row, so a failure
// leaves no partial result.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/hsn_table.h"
#include "core/search_messages.h"

namespace tarivo {

// The most rows that the search-as-you-type returns by default.
inline constexpr std::size_t PREDICTIVE_LIMIT = 300;

// Returns, in table order, the rows whose description holds q as a whole word or phrase (taken
// literally, without regard to case, between word boundaries), or whose code as a whole matches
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

}  // namespace tarivo
