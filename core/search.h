// The two catalogue searches: the strict whole-word search and the search-as-you-type.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/hsn_table.h"

namespace tarivo {

// The most rows that the search-as-you-type returns by default.
inline constexpr std::size_t PREDICTIVE_LIMIT = 300;

// Returns, in table order, the rows whose description holds the lower-cased, trimmed query as a
// whole word or phrase (taken literally, without regard to case), or whose code as a whole
// matches the query taken as a regular expression (case-sensitive).
// An empty table or query gives an empty table. Throws Error with the engine's message when the
// query is not a valid pattern or is too complex to search.
//   search_exact(df, "milk")  finds "skimmed milk powder", not "buttermilk"
//   search_exact(df, "04..")  finds every four-character code that begins with "04"
HsnTable search_exact(const HsnTable& df, std::string_view query);

// Returns the first `limit` rows, in table order, whose description holds a match of the
// lower-cased, trimmed query taken as a regular expression (without regard to case) or whose code
// holds a match of it (case-sensitive). Errors as for search_exact.
//   search_predictive(df, "mil")  finds "milk", "military" and "buttermilk"
HsnTable search_predictive(const HsnTable& df, std::string_view query,
                           std::size_t limit = PREDICTIVE_LIMIT);

}  // namespace tarivo
