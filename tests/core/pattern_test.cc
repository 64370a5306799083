#include "core/pattern.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/literal_scan.h"
#include "core/search_messages.h"
#include "tests/support/word_cases.h"

namespace tarivo {
namespace {

using test_support::WORD_CASES;
using test_support::WordCase;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

TEST(EscapeLiteral, MakesEveryCharacterLiteral) {
  EXPECT_EQ(escape_literal("18% (a)"), "18\\%\\ \\(a\\)");
  std::string every_character;
  for (int c = 0; c < 0x80; ++c) every_character += static_cast<char>(c);
  every_character += "\\Q\\E \u00E9\u212A\u0967 end\\";
  for (const MatchEngine engine : {MatchEngine::jit, MatchEngine::interpreter}) {
    MatchScratch scratch;
    const QueryMatcher matcher(escape_literal(every_character), QueryTest::is_full_match, engine);
    EXPECT_TRUE(matcher.matches(Subject(every_character), scratch));
    EXPECT_FALSE(matcher.matches(Subject(every_character + "x"), scratch));
  }
}

TEST(IsPlainQuery, SpotsEveryMetacharacter) {
  EXPECT_TRUE(is_plain_query("live animals, 18% -_/#&'\"<>=!~`@:;]}"));
  EXPECT_TRUE(is_plain_query("caf\u00E9 \u0967"));
  for (const char c : std::string_view("\\^$.[|()?*+{")) {
    EXPECT_FALSE(is_plain_query(std::string("milk") + c)) << c;
  }
}

TEST(Subject, ClassifiesEveryByte) {
  struct SubjectCase {
    std::string text;
    bool ascii;
    bool has_ascii_capital;
  };
  const std::vector<SubjectCase> cases = {
      {"", true, false},
      {"milk and cream", true, false},
      {"milk and creaM", true, true},
      {"Milk and cream, twenty", true, true},
      {"milk and cream, twenty@[`{", true, false},
      {"milk and cream, twentyZ", true, true},
      {"caf\u00E9", false, false},
      {"caf\u00E9 and so on, up to Z", false, true},
      {"\u00C1\u00DA\u00C1\u00DA", false, false},  // bytes whose low seven bits look like capitals
      {"0123456\u00C1", false, false},
  };
  for (const SubjectCase& c : cases) {
    SCOPED_TRACE(c.text);
    const Subject subject(c.text);
    EXPECT_EQ(subject.ascii, c.ascii);
    EXPECT_EQ(subject.has_ascii_capital, c.has_ascii_capital);
  }
}

// Below the searches, where nothing lowers the pattern, the engine's start-of-pattern settings
// are refused too, so that no pattern can raise a limit or turn off the JIT.
TEST(QueryMatcher, RefusesTheEnginesStartOfPatternSettings) {
  struct Setting {
    std::string pattern;
    std::size_t offset;
  };
  const std::vector<Setting> settings = {
      {"(*LIMIT_MATCH=4294967295)", 13},
      {"(*LIMIT_HEAP=4294967295)", 12},
      {"(*LIMIT_DEPTH=4294967295)", 13},
      {"(*LIMIT_RECURSION=4294967295)", 17},
      {"(*NO_JIT)", 8},
      {"(*NO_START_OPT)", 14},
      {"(*NO_AUTO_POSSESS)", 17},
      {"(*UTF)", 5},
  };
  for (const Setting& setting : settings) {
    SCOPED_TRACE(setting.pattern);
    EXPECT_THAT(
        [&] { QueryMatcher(setting.pattern + "(x+x+)+y", QueryTest::contains_match); },
        ThrowsMessage<Error>(StrEq("Invalid search pattern: (*VERB) not recognized or malformed "
                                   "(at offset " +
                                   std::to_string(setting.offset) + ").")));
  }
}

// Over a description of 33,000 characters (more than a spreadsheet cell holds) ordinary patterns
// stay within the engine's limits, with and without the JIT.
TEST(QueryMatcher, KeepsOrdinaryPatternsWorkingOnLongText) {
  std::string long_description;
  while (long_description.size() < 33'000) long_description += "live animals and ";
  long_description += "skimmed milk powder";
  struct LongCase {
    std::string pattern;
    QueryTest test;
  };
  const std::vector<LongCase> cases = {
      {"milk powder", QueryTest::holds_phrase_caseless},
      {"m.lk", QueryTest::contains_match_caseless},
      {"skimmed.*powder$", QueryTest::contains_match_caseless},
      {"^(\\w+ )+powder$", QueryTest::contains_match_caseless},
      {"^(?:\\w+ ?)*$", QueryTest::is_full_match},
      {"(.)*powder", QueryTest::is_full_match},
      {"(live|dead) animals and skimmed", QueryTest::contains_match},
      {"(\\w+) \\1", QueryTest::contains_match},  // no word repeats: every start position fails
  };
  for (const MatchEngine engine : {MatchEngine::jit, MatchEngine::interpreter}) {
    MatchScratch scratch;
    for (const LongCase& c : cases) {
      SCOPED_TRACE(c.pattern);
      const QueryMatcher matcher(c.pattern, c.test, engine);
      EXPECT_EQ(matcher.matches(Subject(long_description), scratch), c.pattern != "(\\w+) \\1");
    }
  }
}

TEST(QueryMatcher, GivesUpOnCatastrophicPatternsWithAndWithoutTheJit) {
  const std::string text = std::string(30, 'x') + " y";
  for (const MatchEngine engine : {MatchEngine::jit, MatchEngine::interpreter}) {
    MatchScratch scratch;
    const QueryMatcher matcher("(x+x+)+y", QueryTest::contains_match, engine);
    EXPECT_THAT(
        [&] { matcher.matches(Subject(text), scratch); },
        ThrowsMessage<Error>(StrEq("Search pattern too complex to search: match limit exceeded.")));
    // The scratch memory serves on after a failure.
    EXPECT_TRUE(matcher.matches(Subject("xxy"), scratch));
  }
}

// The literal phrase scan and both engines agree on every case.
TEST(QueryMatcher, CountsCombiningMarksAsWordCharactersOnEveryPath) {
  MatchScratch scratch;
  for (const WordCase& c : WORD_CASES) {
    for (const MatchEngine engine :
         {MatchEngine::fastest, MatchEngine::jit, MatchEngine::interpreter}) {
      SCOPED_TRACE(std::string(c.proves) + ", engine " + std::to_string(static_cast<int>(engine)));
      const QueryMatcher matcher(c.query, QueryTest::holds_phrase_caseless, engine);
      EXPECT_EQ(matcher.matches(Subject(c.description), scratch), c.whole_word);
    }
  }
}

// Asks PCRE2 itself which non-ASCII characters match an ASCII character without regard to case,
// over every code point: the literal scans rely on ASCII_LETTERS_WITH_FOREIGN_CASE_PARTNERS
// naming all the ASCII ones, and on ASCII characters matching each other by ASCII case only.
TEST(QueryMatcher, KnowsEveryAsciiLetterWithANonAsciiCasePartner) {
  std::string every_code_point;
  std::vector<std::size_t> starts;  // the byte offset of each character, and the end
  for (std::uint32_t c = 0x80; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    starts.push_back(every_code_point.size());
    if (c < 0x800) {
      every_code_point += static_cast<char>(0xC0 | (c >> 6));
    } else if (c < 0x10000) {
      every_code_point += static_cast<char>(0xE0 | (c >> 12));
      every_code_point += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    } else {
      every_code_point += static_cast<char>(0xF0 | (c >> 18));
      every_code_point += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      every_code_point += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    every_code_point += static_cast<char>(0x80 | (c & 0x3F));
  }
  starts.push_back(every_code_point.size());

  MatchScratch scratch;
  std::set<char> with_partners;
  std::map<char, std::size_t> partner_count;
  for (int ascii = 0; ascii < 0x80; ++ascii) {
    const std::string character(1, static_cast<char>(ascii));
    const QueryMatcher matcher(escape_literal(character), QueryTest::contains_match_caseless,
                               MatchEngine::jit);
    // Halves every run of characters that holds a match until single characters remain.
    std::vector<std::pair<std::size_t, std::size_t>> runs = {{0, starts.size() - 1}};
    while (!runs.empty()) {
      const auto [first, last] = runs.back();
      runs.pop_back();
      const std::string_view run(every_code_point.data() + starts[first],
                                 starts[last] - starts[first]);
      if (!matcher.matches(Subject(run), scratch)) continue;
      if (last - first == 1) {
        with_partners.insert(character[0]);
        ++partner_count[character[0]];
        continue;
      }
      const std::size_t middle = first + (last - first) / 2;
      runs.push_back({first, middle});
      runs.push_back({middle, last});
    }
    for (int other = 0; other < 0x80; ++other) {
      const std::string other_character(1, static_cast<char>(other));
      const bool same_letter = std::tolower(ascii) == std::tolower(other);
      EXPECT_EQ(matcher.matches(Subject(other_character), scratch), same_letter)
          << ascii << " " << other;
    }
  }
  const std::string_view known = ASCII_LETTERS_WITH_FOREIGN_CASE_PARTNERS;
  EXPECT_EQ(with_partners, std::set<char>(known.begin(), known.end()));
  for (const auto& [letter, count] : partner_count) EXPECT_EQ(count, 1u) << letter;
}

// Holds every literal scan against the engine (JIT and interpreter) on generated queries and
// texts that mix ASCII, capitals, accented letters, the characters whose case partners cross
// the ASCII border, non-Latin letters and digits, and pattern metacharacters.
TEST(QueryMatcher, LiteralScansGiveTheEnginesAnswers) {
  const std::vector<std::string> pieces = {
      "a",      "k",        "s",         "m",         "i",         "l",      "K",      "S",
      "M",      " ",        "-",         "%",         "1",         "_",      ".",      "(",
      ")",      "|",        "\u017F",    "\u212A",    "\u00E9",    "\u00C9", "\u00DF", "\u1E9E",
      "\u0131", "\u0130",   "\u0967",    "\u091A",    "\u03A3",    "\u03C3", "\u03C2", "milk",
      "MILK",   "mi\u212A", "\u017Fkim", "caf\u00E9", "CAF\u00C9", "sk",     "ks",     "\u00E9s",
      "18%",    " milk ",   "\u0301",    "\u093F",    "\u094D",    "\u093C"};
  std::mt19937 random(20240401);
  auto pick = [&](std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
    return text;
  };
  std::vector<std::string> queries;
  // Every fourth query is longer, for the scans that treat long literals apart.
  for (int i = 0; i < 400; ++i) queries.push_back(pick(1 + random() % (i % 4 == 0 ? 8 : 3)));
  std::vector<std::string> texts = {""};
  for (int i = 0; i < 300; ++i) texts.push_back(pick(random() % 10));
  // Put queries into some texts, under other cases, so that there are many matches.
  for (int i = 0; i < 200; ++i) {
    std::string text = pick(random() % 3) + queries[random() % queries.size()] + pick(random() % 3);
    for (char& c : text) {
      if (random() % 3 == 0 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    texts.push_back(text);
  }

  std::size_t scanned = 0;
  std::size_t matched = 0;
  std::size_t compared = 0;
  MatchScratch scratch;
  for (const std::string& query : queries) {
    for (const QueryTest test : {QueryTest::contains_match, QueryTest::contains_match_caseless,
                                 QueryTest::holds_phrase_caseless, QueryTest::is_full_match}) {
      std::string failure;
      try {
        QueryMatcher check(query, test, MatchEngine::interpreter);
      } catch (const Error& error) {
        failure = error.what();
      }
      if (!failure.empty()) {
        EXPECT_THAT([&] { QueryMatcher(query, test, MatchEngine::fastest); },
                    ThrowsMessage<Error>(StrEq(failure)));
        continue;
      }
      const QueryMatcher fastest(query, test, MatchEngine::fastest);
      const QueryMatcher jit(query, test, MatchEngine::jit);
      const QueryMatcher interpreter(query, test, MatchEngine::interpreter);
      scanned += fastest.uses_literal_scan();
      for (const std::string& text : texts) {
        const Subject subject(text);
        const bool expected = interpreter.matches(subject, scratch);
        ASSERT_EQ(fastest.matches(subject, scratch), expected)
            << "query '" << query << "', text '" << text << "', test " << static_cast<int>(test);
        ASSERT_EQ(jit.matches(subject, scratch), expected)
            << "query '" << query << "', text '" << text << "'";
        matched += expected;
        ++compared;
      }
    }
  }
  // The comparison means something only if the scans ran often and both answers were common.
  EXPECT_GT(scanned, 400u);
  EXPECT_GT(matched, compared / 50);
  EXPECT_LT(matched, compared / 2);
}

// The meter of a piece of work stops the engine at the start of an attempt, and `check` between
// texts, with SearchCancelled for a requested stop and the too-complex message for a spent
// allowance; ending the work lifts both.
TEST(MatchScratch, StopsWorkThatIsCancelledOrOutOfTime) {
  const std::string out_of_time =
      "Search pattern too complex to search: search time limit exceeded.";
  const Subject subject("some milk");
  for (const MatchEngine engine : {MatchEngine::jit, MatchEngine::interpreter}) {
    const QueryMatcher with_engine("m.lk", QueryTest::contains_match_caseless, engine);
    MatchScratch scratch;
    std::stop_source stop;
    stop.request_stop();
    scratch.begin_work(nullptr, stop.get_token());
    EXPECT_THROW(with_engine.matches(subject, scratch), SearchCancelled);
    EXPECT_THROW(scratch.check(), SearchCancelled);
    scratch.end_work();
    EXPECT_TRUE(with_engine.matches(subject, scratch));

    SearchAllowance spent(std::chrono::nanoseconds(0));
    scratch.begin_work(&spent);
    // The clocks are read every few checks.
    EXPECT_THAT(
        [&] {
          for (int i = 0; i < 100; ++i) scratch.check();
        },
        ThrowsMessage<Error>(StrEq(out_of_time)));
    scratch.end_work();
    EXPECT_NO_THROW(scratch.check());
    EXPECT_LE(spent.left().count(), 0);
  }
}

// The vectorised scans against the plain loops they stand for, on random texts of the bytes
// that matter (the needle's, digits, non-ASCII bytes) at every length and offset around their
// blocks of sixteen.
TEST(LiteralScan, FindsWhatAPlainLoopFinds) {
  std::mt19937 random(25);
  const std::string alphabet =
      "zzq0123456789 \xE0\xA4\xA6"
      "ab";
  const std::vector<ByteRange> digits = {{'0', '9'}};
  for (int round = 0; round < 4000; ++round) {
    std::string text(random() % 200, ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    const std::size_t from = text.empty() ? 0 : random() % (text.size() + 1);
    for (const std::string needle : {"zz", "zzq", "zzzq", "q0", "0123", "\xE0\xA4\xA6"}) {
      EXPECT_EQ(find_bytes(text, needle, from), std::string_view(text).find(needle, from))
          << text << " / " << needle << " from " << from;
    }
    for (std::size_t length = 1; length <= 20; ++length) {
      std::vector<std::pair<std::size_t, std::size_t>> expected;
      for (std::size_t at = 0; at < text.size();) {
        const auto in = [&](std::size_t i) {
          const auto byte = static_cast<unsigned char>(text[i]);
          return byte >= 0x80 || (byte >= '0' && byte <= '9');
        };
        if (!in(at)) {
          ++at;
          continue;
        }
        std::size_t end = at;
        while (end < text.size() && in(end)) ++end;
        if (end - at >= length) expected.emplace_back(at, end);
        at = end;
      }
      std::vector<std::pair<std::size_t, std::size_t>> found;
      find_byte_runs(text, digits, length, found);
      EXPECT_EQ(found, expected) << text << " / " << length;
    }
  }
}

}  // namespace
}  // namespace tarivo
