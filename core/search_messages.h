// The messages that a search fails with, one constant each, and what a cancelled search throws:
// shared by the searches and the pattern engine beneath them.
#pragma once

#include <string_view>

namespace tarivo {

// The failure of a query that is not a valid pattern: the engine's reason and the 0-based
// character position in q where it noticed the fault.
//   "Invalid search pattern: missing closing parenthesis (at offset 1)."
inline constexpr std::string_view INVALID_PATTERN_MESSAGE =
    "Invalid search pattern: {} (at offset {}).";

// The failure of a pattern that would backtrack for a very long time on some row (for example
// '(a+)+$' on a long run of 'a' that ends otherwise), with the engine's reason. It keeps a
// search typed at every key release from freezing the window.
//   "Search pattern too complex to search: match limit exceeded."
inline constexpr std::string_view PATTERN_TOO_COMPLEX_MESSAGE =
    "Search pattern too complex to search: {}.";

// The reason given with PATTERN_TOO_COMPLEX_MESSAGE when a search runs out of its time, though
// each attempt of the engine kept within its limits.
//   "Search pattern too complex to search: search time limit exceeded."
inline constexpr std::string_view SEARCH_TIME_LIMIT_REASON = "search time limit exceeded";

// The failure of a query that is not well-formed UTF-8.
inline constexpr std::string_view INVALID_QUERY_TEXT_MESSAGE =
    "The search text is not valid UTF-8.";

// The failure of a search that meets a row whose code or description is not well-formed UTF-8
// (a workbook never yields one; a table built in code might), with the row's `row_number`.
//   "Cannot search row 7: its text is not valid UTF-8."
inline constexpr std::string_view INVALID_ROW_TEXT_MESSAGE =
    "Cannot search row {}: its text is not valid UTF-8.";

// The failure of the engine for any other reason (it runs out of memory, say), with its reason.
inline constexpr std::string_view SEARCH_FAILED_MESSAGE = "The search failed: {}.";

// What a search, its filter or its marks throw when the stop they were given is requested. Not an
// Error, since it carries no message for anyone: whoever asked for the stop drops the search.
//   try { query.filter(df, stop); } catch (const SearchCancelled&) { /* a newer search won */ }
struct SearchCancelled {};

}  // namespace tarivo
