// The pattern engine behind the catalogue searches: PCRE2 (8-bit, UTF, Unicode properties) with
// its limits, and when the literal scans of core/literal_scan.h give its answer faster.
// Internal to the searches; the messages it throws are declared in core/search.h.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/literal_scan.h"

namespace tarivo {

// What a QueryMatcher asks of a text.
enum class QueryTest {
  contains_match,           // the query, as a pattern, matches somewhere; case-sensitive
  contains_match_caseless,  // the same without regard to case
  holds_phrase_caseless,    // the query, taken literally, stands between word boundaries somewhere,
                            // without regard to case; word characters are letters, digits,
                            // combining marks and connector punctuation (\p{L}, \p{N}, \p{M},
  // \p{Pc}), so "पानी" is a whole word in "पानी की बोतल"
  is_full_match,  // the query, as a pattern, matches the whole text; case-sensitive
};

// How a QueryMatcher decides. The searches use `fastest`; the others let tests hold the fast
// paths and the JIT against the interpreter.
enum class MatchEngine {
  fastest,      // a literal scan where it provably gives the engine's answer, else `jit`
  jit,          // PCRE2's JIT compiler where this build and machine have it, else `interpreter`
  interpreter,  // PCRE2's interpreter only
};

// Returns `text` with a backslash before every ASCII character that is not a letter or digit, so
// that PCRE2 matches it literally. Other characters are never special and stay as they are.
// (\Q...\E is not used: a text holding "\E" would end the quoting early.)
//   escape_literal("18% (a)") == "18\\%\\ \\(a\\)"
std::string escape_literal(std::string_view text);

// Whether `query` holds no pattern metacharacter (\ ^ $ . [ | ( ) ? * + {), so that PCRE2 takes
// every character of it literally.   is_plain_query("live animals, 18%") == true
bool is_plain_query(std::string_view query);

// Returns the longest run of characters that every match of `pattern` (a valid one, as PCRE2
// with UTF and Unicode properties reads it) takes literally, or "" when none is known: the whole
// of a plain query, the longest literal of a pattern outside its optional, repeated, alternative
// and asserted parts. When `caseless`, characters with case partners outside ASCII are left out,
// so that a text whose bytes lack the run, and which holds no ASCII capital (and, when the run
// holds 'k' or 's', no non-ASCII character), has no match.
//   required_literal("m.lk|0401", true) == ""     required_literal("04..", true) == "04"
//   required_literal("(portable )?computers?", true) == "computer"
std::string required_literal(std::string_view pattern, bool caseless);

// A run of bytes that every match of a pattern takes, for a scan that rules out texts without
// one: `length` bytes in a row, each in one of the ASCII `ranges` or 0x80 and above (the bytes
// of any non-ASCII character). A length of 0 rules nothing out.
struct ByteRun {
  std::size_t length = 0;
  std::array<ByteRange, 4> ranges{};
  std::size_t range_count = 0;
};

// Returns the longest run of single characters that every match of `pattern` (a valid one) takes
// in a row, at its top level, where no character of the run may be an ASCII letter: as a
// ByteRun, whose ranges are the ASCII characters the run's parts match (asked of the engine) and
// whose length is its count of characters, each at least one byte. Returns a length of 0 when
// there is none, or its ASCII characters need more than four ranges.
//   required_byte_run("\\d{9}", true) is 9 bytes of '0'..'9' or 0x80 and above
ByteRun required_byte_run(std::string_view pattern, bool caseless);

// A matched part of a text: the bytes [begin, end) of its UTF-8.
struct MatchSpan {
  std::size_t begin = 0;
  std::size_t end = 0;

  friend bool operator==(const MatchSpan&, const MatchSpan&) = default;
};

// A text to be matched, with what one pass over it learnt. The text must outlive it.
struct Subject {
  explicit Subject(std::string_view text);
  // A text whose traits are known already (a table's stored text).
  Subject(std::string_view text, bool ascii, bool has_ascii_capital)
      : text(text), ascii(ascii), has_ascii_capital(has_ascii_capital) {}

  std::string_view text;
  bool ascii = true;               // every byte is below 0x80, so the text is valid UTF-8
  bool has_ascii_capital = false;  // it holds at least one of 'A'..'Z'
};

// What one search may still spend on the processor, shared by every call and every thread that
// works for it, so that splitting a search, or marking its rows later, never adds to it.
// Thread-safe.
class SearchAllowance {
 public:
  explicit SearchAllowance(std::chrono::nanoseconds allowed) : allowed_(allowed.count()) {}
  SearchAllowance(const SearchAllowance&) = delete;
  SearchAllowance& operator=(const SearchAllowance&) = delete;

  // Counts `used` as spent and returns what is left, zero or less once the allowance is spent.
  std::chrono::nanoseconds spend(std::chrono::nanoseconds used);
  // What is left.   SearchAllowance(1s).left() == 1s
  std::chrono::nanoseconds left() const;

 private:
  std::int64_t allowed_;
  std::atomic<std::int64_t> spent_{0};
};

// The working memory of one thread's work for a search, shared by its matchers so that nothing
// is allocated per row: one match-data block and one match context holding the limits and a JIT
// stack, which is made on first use, and the meter of that work. The engine's limits bound one
// attempt at one position of one text; the meter stops every run of the engine through this
// scratch, and every `check`, once the search's allowance is spent or its stop is requested, so
// that neither a pattern that stays within the limits at each position, yet needs a long time for
// each, nor a search nobody waits for any more, holds a thread. Not copyable; one thread at a time.
class MatchScratch {
 public:
  MatchScratch();
  ~MatchScratch();
  MatchScratch(const MatchScratch&) = delete;
  MatchScratch& operator=(const MatchScratch&) = delete;

  // Starts a piece of work for a search: until `end_work`, runs of the engine and `check` fail
  // with SearchCancelled once `stop` is requested (checked at the start of every attempt), and
  // with Error(PATTERN_TOO_COMPLEX_MESSAGE) with the reason SEARCH_TIME_LIMIT_REASON once the
  // processor time of this work and of all other work charged to `allowance` passes it. The
  // thread's processor time is counted (wall time on Windows); the clocks are read every few
  // attempts, so work stops within a few attempts of the end, each bounded by the engine's match
  // limit. A null `allowance` sets no bound of time. Without a call nothing stops the engine.
  void begin_work(SearchAllowance* allowance, std::stop_token stop = {});
  // Charges the processor time of the work since `begin_work` to its allowance and ends it.
  void end_work();
  // Throws as a run of the engine would now: looks at the stop each time and at the clocks every
  // few calls, as at the start of the engine's attempts. Cheap (an atomic load, and now and then
  // the wall clock), for the loops that call the engine seldom or never.
  void check();

 private:
  friend class QueryMatcher;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// One of the tests of QueryTest for one query, compiled once. The pattern is compiled (and
// JIT-compiled where possible) in the constructor, also when a literal scan will serve, so that
// every invalid query fails up front.
//
// With MatchEngine::fastest, texts are decided without the engine where that gives its answer:
//   is_full_match, plain query            the text equals the query
//   contains_match, plain query           the text holds the query's bytes
//   contains_match_caseless, plain ASCII  the text holds the query, ASCII case ignored
//   holds_phrase_caseless, ASCII query    the same, with ASCII neighbours checked for \b
// The caseless scans serve a text with non-ASCII characters only when the query holds no letter
// of ASCII_LETTERS_WITH_FOREIGN_CASE_PARTNERS, and the phrase scan leaves a hit with a non-ASCII
// neighbour to the engine.
class QueryMatcher {
 public:
  // Compiles the test for `query`, which must be valid UTF-8. Throws Error with
  // INVALID_PATTERN_MESSAGE when it is not a valid pattern, or when it begins with one of the
  // engine's start-of-pattern settings ("(*LIMIT_MATCH=9)", "(*NO_JIT)", ...): a query chooses
  // what to match, never how long the engine may try.
  //   QueryMatcher("(", QueryTest::contains_match) throws
  //   "Invalid search pattern: missing closing parenthesis (at offset 1)."
  QueryMatcher(std::string_view query, QueryTest test, MatchEngine engine = MatchEngine::fastest);
  ~QueryMatcher();
  QueryMatcher(const QueryMatcher&) = delete;
  QueryMatcher& operator=(const QueryMatcher&) = delete;

  // Returns whether `subject`, which must be valid UTF-8, passes the test. Throws Error with
  // PATTERN_TOO_COMPLEX_MESSAGE when the engine gives up at one of its limits or the work of
  // `scratch` runs out of time, SearchCancelled when its stop is requested, or Error with
  // SEARCH_FAILED_MESSAGE on any other failure of the engine. Safe to call from several threads
  // at once, each with its own scratch.
  //   QueryMatcher("mil", QueryTest::contains_match_caseless).matches(Subject("Milk"), scratch)
  bool matches(const Subject& subject, MatchScratch& scratch) const;

  // Returns where the test matches in `subject`, which must be valid UTF-8, always with the engine
  // and its limits: for is_full_match the whole text when it matches; for the other tests every
  // match, left to right, each search resuming where the last match ended. Empty matches are
  // left out, having nothing to mark. Throws as `matches` does.
  //   QueryMatcher("m.lk", QueryTest::contains_match_caseless)
  //       .find_spans(Subject("milk, malk"), scratch) == {{0, 4}, {6, 10}}
  std::vector<MatchSpan> find_spans(const Subject& subject, MatchScratch& scratch) const;

  // The bytes that every text passing the test holds, so that a scan over many texts can rule
  // most of them out before the engine sees them: required_literal of the query (the phrase's
  // longest run for holds_phrase_caseless), in lower case for the caseless tests; "" when none
  // is known. Set with every engine.
  const std::string& needle() const { return needle_; }
  // Whether a text whose traits are these, and whose bytes lack the needle, surely fails the
  // test: for the case-sensitive tests always (when there is a needle); for the caseless ones
  // when it holds no ASCII capital and, if the needle holds a letter of
  // ASCII_LETTERS_WITH_FOREIGN_CASE_PARTNERS, is all ASCII.
  bool fails_without_needle(bool ascii, bool has_ascii_capital) const;
  // When there is no needle: the run of bytes that every text passing the test holds, from
  // required_byte_run; a length of 0 when none is known. A text without it fails, whatever its
  // traits.
  const ByteRun& byte_run() const { return byte_run_; }

  // Whether the engine in use is PCRE2's JIT (false: the interpreter, or only literal scans).
  bool uses_jit() const;
  // Whether some texts are decided by a literal scan instead of (or before) the engine.
  bool uses_literal_scan() const;

 private:
  enum class Scan;
  bool engine_matches(const Subject& subject, MatchScratch& scratch) const;
  // One run of the engine from byte `from` with `options`; whether it matched, with the match's
  // bounds in `span`.
  bool engine_find(const Subject& subject, std::size_t from, std::uint32_t options,
                   MatchScratch& scratch, MatchSpan* span) const;
  bool literal_caseless_scan_is_exact(const Subject& subject) const;

  struct Code;
  std::unique_ptr<Code> code_;
  Scan scan_;
  QueryTest test_;
  std::string literal_;  // the query, for the literal scans; in lower case for caseless ones
  bool literal_has_foreign_case_partner_ = false;
  bool caseless_ = false;
  std::string needle_;
  bool needle_has_foreign_case_partner_ = false;
  ByteRun byte_run_;
};

// The ASCII characters that PCRE2 (caseless, UTF and Unicode properties) takes as the same
// letter as some non-ASCII character: 'k' and 'K' as U+212A KELVIN SIGN, 's' and 'S' as U+017F
// LATIN SMALL LETTER LONG S. A literal ASCII scan can miss those, so it serves texts with
// non-ASCII characters only when the query holds none of these letters.
inline constexpr std::string_view ASCII_LETTERS_WITH_FOREIGN_CASE_PARTNERS = "KSks";

}  // namespace tarivo
