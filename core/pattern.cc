#include "core/pattern.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.h"
#include "core/literal_scan.h"
#include "core/search_messages.h"
#include "core/text_rules.h"
#include "core/utf8.h"

namespace tarivo {
namespace {

// Limits on one match attempt. PCRE2 applies them afresh at every start position in the text, so
// they bound an attempt, not a search: the meter of MatchScratch does that.
// A catastrophic pattern ('(x+x+)+y' on thirty 'x' and a space) reaches the match limit in about
// 2 ms with the JIT and 12 ms with the interpreter, instead of running for hours. Ordinary
// patterns stay far below: over a description of 33,000 characters, '^(\w+ ?)*$', '(.)*z' and
// '(\w+) \1' need a few tens of thousands of steps, and about 33,000 frames of depth (1 to 4 MiB
// of JIT stack) for a group repeated once per character.
constexpr std::uint32_t MATCH_LIMIT = 1'000'000;
constexpr std::uint32_t DEPTH_LIMIT = 250'000;
constexpr std::uint32_t HEAP_LIMIT_KIB = 128 * 1024;
constexpr PCRE2_SIZE JIT_STACK_START = 32 * 1024;
constexpr PCRE2_SIZE JIT_STACK_MAX = 16 * 1024 * 1024;

constexpr std::string_view METACHARACTERS = "\\^$.[|()?*+{";

// Every pattern is compiled after a callout, so that the engine calls back at the start of each
// attempt, where the callback checks the budget. The start-up scans that skip hopeless
// positions (a known first character, a required one, an anchor) see past a callout and still
// run; an attempt always enters the first branch of a top-level alternation, so no group is
// needed, whose ')' a comment in extended mode could swallow. Since the callout stands first,
// the engine's start-of-pattern settings ("(*LIMIT_MATCH=9)", "(*NO_JIT)") are not recognised.
constexpr std::string_view ATTEMPT_CALLOUT = "(?C1)";

// How many attempts pass between two readings of the wall clock. An attempt can take up to
// about 10 ms at the match limit, and reading the clock costs more than a cheap attempt, so work
// overruns its allowance by at most some 80 ms and a plain one pays a few nanoseconds per attempt.
// The stop is looked at on every attempt: that costs one atomic load.
constexpr int ATTEMPTS_PER_CLOCK_READING = 8;

// The most wall time between two readings of the processor time, so that two threads spending
// one allowance together overrun it by at most this much each.
constexpr std::chrono::milliseconds LONGEST_UNREAD = std::chrono::milliseconds(10);

using WallClock = std::chrono::steady_clock;

// The processor time of the calling thread so far; wall time on Windows, whose C library offers
// no thread clock, which makes the allowance one of wall time there.
std::chrono::nanoseconds thread_processor_time() {
#ifdef _WIN32
  return WallClock::now().time_since_epoch();
#else
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
#endif
}

// The meter of one piece of work. Processor time costs a system call to read, so the cheap wall
// clock is read instead until `check_at`, the earliest moment the allowance could be spent by
// this thread (a thread spends no faster than the wall clock runs); only then is the processor
// time read and charged, and `check_at` moves on by what is left.
struct Meter {
  enum class Stopped { no, cancelled, out_of_time };

  SearchAllowance* allowance = nullptr;
  std::stop_token stop;
  std::chrono::nanoseconds charged_up_to{0};
  WallClock::time_point check_at = WallClock::time_point::max();
  int attempts_until_reading = ATTEMPTS_PER_CLOCK_READING;
  Stopped stopped = Stopped::no;

  void begin(SearchAllowance* work_allowance, std::stop_token work_stop) {
    allowance = work_allowance;
    stop = std::move(work_stop);
    stopped = Stopped::no;
    attempts_until_reading = ATTEMPTS_PER_CLOCK_READING;
    if (allowance == nullptr) {
      check_at = WallClock::time_point::max();
      return;
    }
    charged_up_to = thread_processor_time();
    check_at = WallClock::now() +
               std::min<std::chrono::nanoseconds>(
                   std::max(allowance->left(), std::chrono::nanoseconds(0)), LONGEST_UNREAD);
  }

  void end() {
    if (allowance != nullptr) charge();
    allowance = nullptr;
    stop = std::stop_token();
    check_at = WallClock::time_point::max();
  }

  // Charges the processor time since the last charge; returns what is left.
  std::chrono::nanoseconds charge() {
    const std::chrono::nanoseconds now = thread_processor_time();
    const std::chrono::nanoseconds left = allowance->spend(now - charged_up_to);
    charged_up_to = now;
    return left;
  }

  // Whether the work must stop now, noting why.
  bool must_stop() {
    if (stop.stop_requested()) {
      stopped = Stopped::cancelled;
      return true;
    }
    const WallClock::time_point now = WallClock::now();
    if (now < check_at) return false;
    const std::chrono::nanoseconds left = charge();
    if (left <= std::chrono::nanoseconds(0)) {
      stopped = Stopped::out_of_time;
      return true;
    }
    check_at = now + std::min<std::chrono::nanoseconds>(left, LONGEST_UNREAD);
    return false;
  }

  [[noreturn]] void throw_stopped() const {
    if (stopped == Stopped::cancelled) throw SearchCancelled{};
    throw Error(fill_message(PATTERN_TOO_COMPLEX_MESSAGE, {SEARCH_TIME_LIMIT_REASON}));
  }
};

int on_attempt(pcre2_callout_block* /*block*/, void* data) {
  Meter& meter = *static_cast<Meter*>(data);
  if (meter.stop.stop_requested()) {
    meter.stopped = Meter::Stopped::cancelled;
    return PCRE2_ERROR_CALLOUT;
  }
  if (--meter.attempts_until_reading > 0) return 0;
  meter.attempts_until_reading = ATTEMPTS_PER_CLOCK_READING;
  // Any negative value ends the run with that value; PCRE2 leaves this one to its callers.
  return meter.must_stop() ? PCRE2_ERROR_CALLOUT : 0;
}

// A word boundary where word characters are letters, digits, combining marks and connector
// punctuation, Unicode's own definition. PCRE2's \b leaves out the marks, so it finds no boundary
// after a vowel sign ("पानी") and a false one inside a word at a virama or nukta. Between two
// ASCII characters it is the same as \b, which the phrase scan relies on.
constexpr std::string_view WORD_BOUNDARY =
    "(?:(?<=[\\p{L}\\p{N}\\p{M}\\p{Pc}])(?![\\p{L}\\p{N}\\p{M}\\p{Pc}])"
    "|(?<![\\p{L}\\p{N}\\p{M}\\p{Pc}])(?=[\\p{L}\\p{N}\\p{M}\\p{Pc}]))";

std::string engine_message(int code) {
  PCRE2_UCHAR buffer[256];
  if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0) {
    return "error " + std::to_string(code);
  }
  return std::string(reinterpret_cast<const char*>(buffer));
}

// Returns the offset just past the character that starts at `at`, or past the end of `text` when
// `at` is its end.
std::size_t next_character_start(std::string_view text, std::size_t at) {
  return at >= text.size() ? text.size() + 1 : utf8_next(text, at);
}

}  // namespace

std::string escape_literal(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size() * 2);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool letter_or_digit = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                                 (byte >= '0' && byte <= '9');
    if (byte < 0x80 && !letter_or_digit) escaped += '\\';
    escaped += c;
  }
  return escaped;
}

bool is_plain_query(std::string_view query) {
  return query.find_first_of(METACHARACTERS) == std::string_view::npos;
}

Subject::Subject(std::string_view text) : text(text) {
  // Eight bytes at a time: the high bits mark non-ASCII bytes; for the others, adding 0x3F sets
  // the high bit from 'A' up and adding 0x25 sets it from '[' up, without carries between bytes.
  constexpr std::uint64_t HIGH_BITS = 0x8080808080808080u;
  constexpr std::uint64_t LOW_BITS = 0x7F7F7F7F7F7F7F7Fu;
  constexpr std::uint64_t ONES = 0x0101010101010101u;
  std::uint64_t high = 0;
  std::uint64_t capitals = 0;
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    const std::uint64_t low = word & LOW_BITS;
    high |= word;
    capitals |= (low + ONES * 0x3F) & ~(low + ONES * 0x25) & ~word;
  }
  for (; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    high |= byte;
    capitals |= byte >= 'A' && byte <= 'Z' ? 0x80u : 0u;
  }
  ascii = (high & HIGH_BITS) == 0;
  has_ascii_capital = (capitals & HIGH_BITS) != 0;
}

struct MatchScratch::Impl {
  pcre2_match_data* match_data = nullptr;
  pcre2_match_context* context = nullptr;
  pcre2_jit_stack* jit_stack = nullptr;
  bool jit_stack_tried = false;
  Meter meter;

  ~Impl() {
    pcre2_jit_stack_free(jit_stack);
    pcre2_match_context_free(context);
    pcre2_match_data_free(match_data);
  }
};

MatchScratch::MatchScratch() : impl_(std::make_unique<Impl>()) {
  // Only whether a text matches is asked, so one pair of offsets suffices for every pattern:
  // PCRE2 then reports a match with more groups as 0, still a match.
  impl_->match_data = pcre2_match_data_create(1, nullptr);
  impl_->context = pcre2_match_context_create(nullptr);
  if (impl_->match_data == nullptr || impl_->context == nullptr) throw std::bad_alloc();
  pcre2_set_match_limit(impl_->context, MATCH_LIMIT);
  pcre2_set_depth_limit(impl_->context, DEPTH_LIMIT);
  pcre2_set_heap_limit(impl_->context, HEAP_LIMIT_KIB);
  pcre2_set_callout(impl_->context, on_attempt, &impl_->meter);
}

MatchScratch::~MatchScratch() = default;

void MatchScratch::begin_work(SearchAllowance* allowance, std::stop_token stop) {
  impl_->meter.begin(allowance, std::move(stop));
}

void MatchScratch::end_work() { impl_->meter.end(); }

void MatchScratch::check() {
  if (impl_->meter.must_stop()) impl_->meter.throw_stopped();
}

std::chrono::nanoseconds SearchAllowance::spend(std::chrono::nanoseconds used) {
  const std::int64_t spent =
      spent_.fetch_add(used.count(), std::memory_order_relaxed) + used.count();
  return std::chrono::nanoseconds(allowed_ - spent);
}

std::chrono::nanoseconds SearchAllowance::left() const {
  return std::chrono::nanoseconds(allowed_ - spent_.load(std::memory_order_relaxed));
}

struct QueryMatcher::Code {
  pcre2_code* code = nullptr;
  bool jit = false;

  ~Code() { pcre2_code_free(code); }
};

enum class QueryMatcher::Scan {
  engine,             // every text goes to the engine
  equals,             // the text equals the literal (a full match of a plain query)
  contains,           // the text holds the literal's bytes (a case-sensitive plain query)
  contains_caseless,  // the text holds the ASCII literal, ASCII case ignored, where that is exact
  phrase,             // as contains_caseless, then the word boundaries around each hit
};

QueryMatcher::QueryMatcher(std::string_view query, QueryTest test, MatchEngine engine)
    : code_(std::make_unique<Code>()), scan_(Scan::engine), test_(test) {
  std::string pattern(query);
  std::uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_NEVER_BACKSLASH_C;
  switch (test) {
    case QueryTest::contains_match:
      break;
    case QueryTest::contains_match_caseless:
      options |= PCRE2_CASELESS;
      break;
    case QueryTest::holds_phrase_caseless:
      // The look-ahead changes no answer; it lets the engine skip to where the phrase begins
      // instead of trying the word boundary's look-behind at every position, each try paying for
      // the budget's callout.
      pattern = "(?=" + escape_literal(query) + ")" + std::string(WORD_BOUNDARY) +
                escape_literal(query) + std::string(WORD_BOUNDARY);
      options |= PCRE2_CASELESS;
      break;
    case QueryTest::is_full_match:
      // Anchoring at both ends by option, not by wrapping in ^(?:...)$: '$' would also accept a
      // final line break.
      options |= PCRE2_ANCHORED | PCRE2_ENDANCHORED;
      break;
  }

  pattern.insert(0, ATTEMPT_CALLOUT);
  int error = 0;
  PCRE2_SIZE error_offset = 0;
  code_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options,
                              &error, &error_offset, nullptr);
  if (code_->code == nullptr) {
    // PCRE2 reports the offset in bytes; users count characters, and only their own.
    const std::size_t offset = utf8_length(std::string_view(pattern).substr(
        ATTEMPT_CALLOUT.size(),
        std::max(error_offset, ATTEMPT_CALLOUT.size()) - ATTEMPT_CALLOUT.size()));
    throw Error(
        fill_message(INVALID_PATTERN_MESSAGE, {engine_message(error), std::to_string(offset)}));
  }
  // Without the JIT (not built in, or no executable memory) the interpreter gives the same
  // answers, only slower.
  if (engine != MatchEngine::interpreter) {
    code_->jit = pcre2_jit_compile(code_->code, PCRE2_JIT_COMPLETE) == 0;
  }

  if (engine != MatchEngine::fastest) return;
  const bool plain = is_plain_query(query);
  switch (test) {
    case QueryTest::contains_match:
      if (plain) scan_ = Scan::contains;
      break;
    case QueryTest::is_full_match:
      if (plain) scan_ = Scan::equals;
      break;
    case QueryTest::contains_match_caseless:
      if (plain && is_ascii(query)) scan_ = Scan::contains_caseless;
      break;
    case QueryTest::holds_phrase_caseless:
      // The phrase is literal whatever it holds, so any ASCII query can be looked for.
      if (is_ascii(query) && !query.empty()) scan_ = Scan::phrase;
      break;
  }
  literal_.assign(query);
  if (scan_ == Scan::contains_caseless || scan_ == Scan::phrase) {
    for (char& c : literal_) c = ascii_lower(c);
    literal_has_foreign_case_partner_ =
        literal_.find_first_of(ASCII_LETTERS_WITH_FOREIGN_CASE_PARTNERS) != std::string::npos;
  }
}

QueryMatcher::~QueryMatcher() = default;

bool QueryMatcher::uses_jit() const { return code_->jit; }

bool QueryMatcher::uses_literal_scan() const { return scan_ != Scan::engine; }

bool QueryMatcher::matches(const Subject& subject, MatchScratch& scratch) const {
  switch (scan_) {
    case Scan::engine:
      break;
    case Scan::equals:
      return subject.text == literal_;
    case Scan::contains:
      // A valid UTF-8 literal found in valid UTF-8 text always starts and ends on character
      // boundaries, so finding its bytes is finding its characters.
      return contains_bytes(subject.text, literal_);
    case Scan::contains_caseless:
      if (literal_caseless_scan_is_exact(subject)) {
        return find_ascii_caseless(subject.text, literal_, subject.has_ascii_capital, 0) !=
               std::string_view::npos;
      }
      break;
    case Scan::phrase:
      // Between ASCII characters the scan's word boundaries are WORD_BOUNDARY's, so its answer
      // is the engine's; a hit beside a non-ASCII character comes back undecided.
      if (literal_caseless_scan_is_exact(subject)) {
        const PhraseScan found =
            find_ascii_phrase(subject.text, literal_, subject.has_ascii_capital);
        if (found != PhraseScan::undecided) return found == PhraseScan::found;
      }
      break;
  }
  return engine_matches(subject, scratch);
}

// An ASCII literal matches, under PCRE2's caseless rules, only ASCII characters equal to it but
// for ASCII case, except for the letters that have non-ASCII partners; those are safe only in
// ASCII text.
bool QueryMatcher::literal_caseless_scan_is_exact(const Subject& subject) const {
  return subject.ascii || !literal_has_foreign_case_partner_;
}

bool QueryMatcher::engine_matches(const Subject& subject, MatchScratch& scratch) const {
  MatchSpan ignored;
  return engine_find(subject, 0, 0, scratch, &ignored);
}

bool QueryMatcher::engine_find(const Subject& subject, std::size_t from, std::uint32_t options,
                               MatchScratch& scratch, MatchSpan* span) const {
  MatchScratch::Impl& memory = *scratch.impl_;
  if (code_->jit && !memory.jit_stack_tried) {
    // PCRE2's default JIT stack (32 KiB of machine stack) is too small for a repeated group over
    // a long description. Without this one, such a text fails as too complex.
    memory.jit_stack_tried = true;
    memory.jit_stack = pcre2_jit_stack_create(JIT_STACK_START, JIT_STACK_MAX, nullptr);
    if (memory.jit_stack != nullptr) {
      pcre2_jit_stack_assign(memory.context, nullptr, memory.jit_stack);
    }
  }
  // Every subject is valid UTF-8 (checked by the caller), so PCRE2 need not check it again; the
  // JIT never checks.
  const int result = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(subject.text.data()),
                                 subject.text.size(), from, options | PCRE2_NO_UTF_CHECK,
                                 memory.match_data, memory.context);
  if (result >= 0) {
    const PCRE2_SIZE* bounds = pcre2_get_ovector_pointer(memory.match_data);
    // \K in a look-ahead could put the start after the end; such a match marks nothing.
    span->begin = bounds[0];
    span->end = std::max(bounds[0], bounds[1]);
    return true;
  }
  switch (result) {
    case PCRE2_ERROR_NOMATCH:
      return false;
    case PCRE2_ERROR_MATCHLIMIT:
    case PCRE2_ERROR_DEPTHLIMIT:
    case PCRE2_ERROR_HEAPLIMIT:
    case PCRE2_ERROR_JIT_STACKLIMIT:
    case PCRE2_ERROR_NOMEMORY:
      throw Error(fill_message(PATTERN_TOO_COMPLEX_MESSAGE, {engine_message(result)}));
    case PCRE2_ERROR_CALLOUT:
      memory.meter.throw_stopped();
    default:
      throw Error(fill_message(SEARCH_FAILED_MESSAGE, {engine_message(result)}));
  }
}

std::vector<MatchSpan> QueryMatcher::find_spans(const Subject& subject,
                                                MatchScratch& scratch) const {
  std::vector<MatchSpan> spans;
  const std::size_t size = subject.text.size();
  std::size_t from = 0;
  std::uint32_t options = 0;
  while (from <= size) {
    MatchSpan span;
    if (!engine_find(subject, from, options, scratch, &span)) {
      if (options == 0) break;
      // No non-empty match starts at an empty match's position: go on from the next character.
      options = 0;
      from = next_character_start(subject.text, from);
      continue;
    }
    if (span.end > span.begin) spans.push_back(span);
    // A full match is anchored at both ends, so there is only one.
    if (test_ == QueryTest::is_full_match) break;
    from = span.end;
    // After an empty match, ask for a non-empty one at the same place, as Perl's /g does.
    options = span.end == span.begin ? PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED : 0;
  }
  return spans;
}

}  // namespace tarivo
