#include "core/pattern.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <bitset>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <optional>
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

// Whether PCRE2's caseless matching takes `c` as itself alone: ASCII (whose one non-ASCII partner
// each, for 'k' and 's', the scans handle apart) or a character that no case mapping touches,
// such as every Devanagari one.
bool caseless_stays_itself(UChar32 c) {
  return c < 0x80 || !u_hasBinaryProperty(c, UCHAR_CASE_SENSITIVE);
}

// Finds the longest run of characters that every match of a valid pattern takes literally, in a
// conservative reading of its syntax: a construct it does not know gives up on the whole pattern,
// and anything that could match more than one way (a class, an escape, a group with alternatives,
// an optional or repeated part, an assertion) ends a run. For a caseless test, a character that
// has case partners outside ASCII ends a run too.
class RequiredLiteral {
 public:
  RequiredLiteral(std::string_view pattern, bool caseless)
      : pattern_(pattern), caseless_(caseless) {}

  std::string find() {
    Found found;
    if (!alternation(found, true) || at_ != pattern_.size() || !found.single) {
      known_ = false;
      return "";
    }
    return found.best;
  }

  // One character-wide part of the pattern's top level, in order, as `find` met it: its text,
  // how many times it must and may repeat, and whether it takes exactly one character.
  struct Part {
    std::string_view text;
    std::size_t min = 1;
    std::size_t max = 1;
    bool one_character = false;
  };
  // The parts of the top level, when `find` knew the whole pattern and it has one alternative.
  const std::vector<Part>* parts() const { return known_ ? &parts_ : nullptr; }

 private:
  struct Found {
    std::string best;    // the longest literal every match of the part holds
    bool single = true;  // the part has one alternative
  };
  enum class Atom { literal, other, zero_width, group };

  bool done() const { return at_ >= pattern_.size(); }
  char peek(std::size_t ahead = 0) const {
    return at_ + ahead < pattern_.size() ? pattern_[at_ + ahead] : '\0';
  }
  bool starts_with(std::string_view text) const {
    return pattern_.substr(at_).substr(0, text.size()) == text;
  }

  // Alternatives up to an unmatched ')' or the end.
  bool alternation(Found& found, bool top = false) {
    if (!sequence(found.best, top)) return false;
    while (!done() && peek() == '|') {
      ++at_;
      found.single = false;
      std::string ignored;
      if (!sequence(ignored)) return false;
    }
    if (!found.single) found.best.clear();
    return true;
  }

  bool sequence(std::string& best, bool top = false) {
    std::string run;
    const auto end_run = [&] {
      if (run.size() > best.size()) best = run;
      run.clear();
    };
    while (!done() && peek() != '|' && peek() != ')') {
      std::string literal;
      std::string inner;
      Atom atom;
      const std::size_t atom_begin = at_;
      if (!next_atom(atom, literal, inner)) return false;
      const std::size_t atom_end = at_;
      std::size_t min = 1;
      std::size_t max = 1;
      if (!quantifier(min, max)) return false;
      if (top) {
        // A literal of a caseless test that has partners outside ASCII still takes one
        // character; only a class, '.' or an escape for one is trusted beyond that.
        const std::string_view text = pattern_.substr(atom_begin, atom_end - atom_begin);
        parts_.push_back(
            Part{text, min, max,
                 (atom == Atom::literal || atom == Atom::other) && takes_one_character(text)});
      }
      switch (atom) {
        case Atom::literal:
          if (min == 0) {
            end_run();
            break;
          }
          for (std::size_t i = 0; i < min; ++i) run += literal;
          if (max != min) end_run();
          break;
        case Atom::group:
          end_run();
          if (min >= 1 && inner.size() > best.size()) best = inner;
          break;
        case Atom::other:
        case Atom::zero_width:
          end_run();
          break;
      }
    }
    end_run();
    return true;
  }

  // Reads a quantifier after an atom, if there is one, with its lazy or possessive mark.
  bool quantifier(std::size_t& min, std::size_t& max) {
    constexpr std::size_t MANY = static_cast<std::size_t>(-1);
    const char c = peek();
    if (c == '?' || c == '*' || c == '+') {
      min = c == '+' ? 1 : 0;
      max = c == '?' ? 1 : MANY;
      ++at_;
    } else if (c == '{') {
      // What the engine takes as a quantifier, and what as a literal '{', changed between its
      // versions for '{,n}' and for spaces inside: those are left alone.
      if (peek(1) == ',' || peek(1) == ' ') return false;
      std::size_t end = at_ + 1;
      std::size_t low = 0;
      std::size_t high = 0;
      bool comma = false;
      bool high_digits = false;
      bool low_digits = false;
      while (end < pattern_.size() && pattern_[end] >= '0' && pattern_[end] <= '9') {
        low = std::min<std::size_t>(low * 10 + static_cast<std::size_t>(pattern_[end] - '0'),
                                    1000000);
        low_digits = true;
        ++end;
      }
      if (end < pattern_.size() && pattern_[end] == ',') {
        comma = true;
        ++end;
        while (end < pattern_.size() && pattern_[end] >= '0' && pattern_[end] <= '9') {
          high = std::min<std::size_t>(high * 10 + static_cast<std::size_t>(pattern_[end] - '0'),
                                       1000000);
          high_digits = true;
          ++end;
        }
      }
      if (!low_digits || end >= pattern_.size() || pattern_[end] != '}')
        return true;  // a literal '{'
      min = low;
      max = comma ? (high_digits ? high : MANY) : low;
      at_ = end + 1;
    } else {
      return true;
    }
    if (peek() == '?' || peek() == '+') ++at_;
    return true;
  }

  bool next_atom(Atom& atom, std::string& literal, std::string& inner) {
    const char c = peek();
    switch (c) {
      case '\\':
        return escape(atom, literal);
      case '.':
        ++at_;
        atom = Atom::other;
        return true;
      case '^':
      case '$':
        ++at_;
        atom = Atom::zero_width;
        return true;
      case '[':
        atom = Atom::other;
        return character_class();
      case '(':
        return group(atom, inner);
      case '*':
      case '+':
      case '?':
        return false;
      case '{':
        // Reached only when it begins no quantifier.
        ++at_;
        atom = Atom::literal;
        literal = "{";
        return true;
      default:
        break;
    }
    const std::size_t length = utf8_sequence(pattern_, at_);
    if (length == 0) return false;
    UChar32 code = 0;
    std::int32_t offset = 0;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(pattern_.data() + at_), offset,
            static_cast<std::int32_t>(length), code);
    literal.assign(pattern_.substr(at_, length));
    at_ += length;
    atom = !caseless_ || caseless_stays_itself(code) ? Atom::literal : Atom::other;
    return true;
  }

  bool escape(Atom& atom, std::string& literal) {
    ++at_;
    if (done()) return false;
    const char c = peek();
    ++at_;
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) return false;
    if (!std::isalnum(byte)) {
      atom = Atom::literal;
      literal.assign(1, c);
      return true;
    }
    atom = Atom::other;
    switch (c) {
      case 'd':
      case 'D':
      case 'w':
      case 'W':
      case 's':
      case 'S':
      case 'h':
      case 'H':
      case 'v':
      case 'V':
      case 'N':
      case 'R':
      case 'X':
      case 'a':
      case 'e':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        return true;
      case 'b':
      case 'B':
      case 'A':
      case 'z':
      case 'Z':
      case 'G':
      case 'K':
        atom = Atom::zero_width;
        return true;
      case 'p':
      case 'P':
        if (peek() == '{') return skip_braces();
        ++at_;
        return true;
      case 'x':
        if (peek() == '{') return skip_braces();
        for (int i = 0; i < 2 && std::isxdigit(static_cast<unsigned char>(peek())); ++i) ++at_;
        return true;
      case 'o':
        return peek() == '{' && skip_braces();
      case 'c':
        if (done()) return false;
        ++at_;
        return true;
      default:
        break;
    }
    if (c >= '0' && c <= '9') {
      // A back reference, which may match nothing, or an octal escape.
      while (std::isdigit(static_cast<unsigned char>(peek()))) ++at_;
      atom = Atom::zero_width;
      return true;
    }
    return false;
  }

  bool skip_braces() {
    const std::size_t end = pattern_.find('}', at_);
    if (end == std::string_view::npos) return false;
    at_ = end + 1;
    return true;
  }

  bool character_class() {
    ++at_;
    if (peek() == '^') ++at_;
    if (peek() == ']') ++at_;
    while (!done()) {
      if (peek() == ']') {
        ++at_;
        return true;
      }
      if (peek() == '\\') {
        at_ += 2;
        const char escaped = pattern_[at_ - 1];
        if ((escaped == 'p' || escaped == 'P' || escaped == 'x' || escaped == 'o') &&
            peek() == '{' && !skip_braces()) {
          return false;
        }
        if (escaped == 'Q' || escaped == 'E') return false;
        continue;
      }
      if (starts_with("[:")) {
        const std::size_t end = pattern_.find(":]", at_ + 2);
        if (end == std::string_view::npos) return false;
        at_ = end + 2;
        continue;
      }
      ++at_;
    }
    return false;
  }

  bool group(Atom& atom, std::string& inner) {
    ++at_;
    atom = Atom::group;
    bool assertion = false;
    if (peek() == '*') return false;
    if (peek() == '?') {
      if (starts_with("?:") || starts_with("?>") || starts_with("?|")) {
        at_ += 2;
      } else if (starts_with("?=") || starts_with("?!")) {
        at_ += 2;
        assertion = true;
      } else if (starts_with("?<=") || starts_with("?<!")) {
        at_ += 3;
        assertion = true;
      } else if (starts_with("?<") || starts_with("?P<") || starts_with("?'")) {
        const char close = peek(1) == '\'' ? '\'' : '>';
        const std::size_t end = pattern_.find(close, at_);
        if (end == std::string_view::npos) return false;
        at_ = end + 1;
      } else {
        return false;
      }
    }
    Found found;
    if (!alternation(found) || peek() != ')') return false;
    ++at_;
    if (assertion) {
      atom = Atom::zero_width;
    } else if (found.single) {
      inner = std::move(found.best);
    }
    return true;
  }

  // Whether an atom's text takes exactly one character: a literal character, '.', a class, or an
  // escape for a class of single characters. \R and \X may take more.
  static bool takes_one_character(std::string_view text) {
    if (text.empty()) return false;
    if (text[0] != '\\') return true;
    if (text.size() < 2) return false;
    return std::string_view("dDwWsShHvVNpPx.").find(text[1]) != std::string_view::npos ||
           !std::isalnum(static_cast<unsigned char>(text[1]));
  }

  std::string_view pattern_;
  bool caseless_;
  std::size_t at_ = 0;
  bool known_ = true;
  std::vector<Part> parts_;
};

// The ASCII characters that `part` (the text of one character-wide part of a pattern) matches,
// asked of the engine itself, or nothing when it cannot tell.
std::optional<std::bitset<128>> ascii_matches(std::string_view part, std::uint32_t options) {
  int error = 0;
  PCRE2_SIZE error_offset = 0;
  pcre2_code* code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(part.data()), part.size(),
                    options | PCRE2_ANCHORED | PCRE2_ENDANCHORED, &error, &error_offset, nullptr);
  if (code == nullptr) return std::nullopt;
  pcre2_match_data* data = pcre2_match_data_create(1, nullptr);
  std::bitset<128> matched;
  bool failed = data == nullptr;
  for (int c = 0; c < 128 && !failed; ++c) {
    const char subject = static_cast<char>(c);
    const int result =
        pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(&subject), 1, 0, 0, data, nullptr);
    if (result >= 0) {
      matched.set(static_cast<std::size_t>(c));
    } else if (result != PCRE2_ERROR_NOMATCH) {
      failed = true;
    }
  }
  pcre2_match_data_free(data);
  pcre2_code_free(code);
  if (failed) return std::nullopt;
  return matched;
}

// The longest run of single characters that every match of the pattern takes in a row, as a
// ByteRun: each of its characters is ASCII in the run's ranges or a non-ASCII character, all of
// whose bytes are 0x80 or above. Only runs that leave out every ASCII letter are worth a scan, so
// only those are looked for.
ByteRun class_run(const std::vector<RequiredLiteral::Part>& parts, std::uint32_t options) {
  ByteRun best;
  std::bitset<128> run_set;
  std::size_t run = 0;
  const auto end_run = [&] {
    if (run > best.length) {
      ByteRun candidate;
      candidate.length = run;
      for (int c = 0; c < 128;) {
        if (!run_set[static_cast<std::size_t>(c)]) {
          ++c;
          continue;
        }
        int last = c;
        while (last + 1 < 128 && run_set[static_cast<std::size_t>(last + 1)]) ++last;
        if (candidate.range_count == candidate.ranges.size()) return;
        candidate.ranges[candidate.range_count++] = {static_cast<unsigned char>(c),
                                                     static_cast<unsigned char>(last)};
        c = last + 1;
      }
      best = candidate;
    }
  };
  const auto reset = [&] {
    end_run();
    run = 0;
    run_set.reset();
  };
  constexpr std::size_t MOST_REPEATS = 64;
  for (const RequiredLiteral::Part& part : parts) {
    if (!part.one_character || part.min == 0) {
      reset();
      continue;
    }
    const std::optional<std::bitset<128>> matched = ascii_matches(part.text, options);
    bool letters = false;
    for (int c = 'a'; c <= 'z' && matched; ++c) {
      letters = letters || (*matched)[static_cast<std::size_t>(c)] ||
                (*matched)[static_cast<std::size_t>(c - 'a' + 'A')];
    }
    if (!matched || letters) {
      reset();
      continue;
    }
    run_set |= *matched;
    run += std::min(part.min, MOST_REPEATS);
    if (part.max != part.min) reset();
  }
  reset();
  return best;
}

// The longest run of `text` whose characters caseless matching takes as themselves alone.
std::string longest_caseless_exact_run(std::string_view text) {
  std::string best;
  std::size_t start = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t length = std::max<std::size_t>(utf8_sequence(text, at), 1);
    UChar32 code = 0;
    std::int32_t offset = 0;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data() + at), offset,
            static_cast<std::int32_t>(length), code);
    if (code < 0 || !caseless_stays_itself(code)) {
      if (at - start > best.size()) best.assign(text.substr(start, at - start));
      start = at + length;
    }
    at += length;
  }
  if (at - start > best.size()) best.assign(text.substr(start, at - start));
  return best;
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

std::string required_literal(std::string_view pattern, bool caseless) {
  return RequiredLiteral(pattern, caseless).find();
}

ByteRun required_byte_run(std::string_view pattern, bool caseless) {
  RequiredLiteral finder(pattern, caseless);
  finder.find();
  if (finder.parts() == nullptr) return ByteRun{};
  return class_run(*finder.parts(), PCRE2_UTF | PCRE2_UCP | PCRE2_NEVER_BACKSLASH_C |
                                        (caseless ? PCRE2_CASELESS : 0));
}

Subject::Subject(std::string_view text) : text(text) {
  const AsciiTraits traits = ascii_traits(text);
  ascii = traits.ascii;
  has_ascii_capital = traits.has_ascii_capital;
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
  Meter& meter = impl_->meter;
  if (meter.stop.stop_requested()) {
    meter.stopped = Meter::Stopped::cancelled;
    meter.throw_stopped();
  }
  // The clock is read as often as between attempts.
  if (--meter.attempts_until_reading > 0) return;
  meter.attempts_until_reading = ATTEMPTS_PER_CLOCK_READING;
  if (meter.must_stop()) meter.throw_stopped();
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

  caseless_ =
      test == QueryTest::contains_match_caseless || test == QueryTest::holds_phrase_caseless;
  if (test == QueryTest::holds_phrase_caseless) {
    needle_ = longest_caseless_exact_run(query);
  } else {
    needle_ = required_literal(query, caseless_);
  }
  if (caseless_) {
    for (char& c : needle_) c = ascii_lower(c);
    needle_has_foreign_case_partner_ =
        needle_.find_first_of(ASCII_LETTERS_WITH_FOREIGN_CASE_PARTNERS) != std::string::npos;
  }
  // Without a needle, a run of digits, say, may still rule most texts out. A phrase is literal.
  if (needle_.empty() && test != QueryTest::holds_phrase_caseless) {
    byte_run_ = required_byte_run(query, caseless_);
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
      // Non-ASCII characters that caseless matching takes as themselves alone (Devanagari, say)
      // are found by their bytes as well.
      if (plain && longest_caseless_exact_run(query).size() == query.size()) {
        scan_ = Scan::contains_caseless;
      }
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

bool QueryMatcher::fails_without_needle(bool ascii, bool has_ascii_capital) const {
  if (needle_.empty()) return false;
  if (!caseless_) return true;
  return !has_ascii_capital && (ascii || !needle_has_foreign_case_partner_);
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
