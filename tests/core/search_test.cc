#include "core/search.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <ostream>
#include <random>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "bench/catalogue_generator.h"
#include "core/error.h"
#include "core/hsn_table.h"
#include "core/pattern.h"
#include "core/text_rules.h"
#include "core/utf8.h"
#include "tests/support/word_cases.h"

namespace tarivo {

// Shows spans readably when a comparison fails.
void PrintTo(const MatchSpan& span, std::ostream* out) {
  *out << "{" << span.begin << ", " << span.end << "}";
}
void PrintTo(const RowSpans& spans, std::ostream* out) {
  *out << "hsn " << ::testing::PrintToString(spans.hsn) << ", description "
       << ::testing::PrintToString(spans.description);
}

namespace {

using test_support::WORD_CASES;
using test_support::WordCase;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

using Search = std::function<HsnTable(const HsnTable&, std::string_view)>;

const Search EXACT = [](const HsnTable& df, std::string_view query) {
  return search_exact(df, query);
};
const Search PREDICTIVE = [](const HsnTable& df, std::string_view query) {
  return search_predictive(df, query);
};

// A catalogue of (code, description) rows numbered 0, 1, 2, ..., each with the rate "18%".
HsnTable catalogue(std::initializer_list<std::pair<std::string_view, std::string_view>> rows) {
  std::vector<HsnRow> built;
  for (const auto& [hsn, description] : rows) {
    built.push_back(HsnRow{hsn, description, "18%", built.size()});
  }
  return HsnTable(std::move(built));
}

std::vector<std::size_t> row_numbers(const HsnTable& table) {
  std::vector<std::size_t> numbers;
  for (const HsnRow& row : table) numbers.push_back(row.row_number);
  return numbers;
}

// A query and the row numbers it must find, in order.
struct Case {
  std::string proves;
  std::string query;
  std::vector<std::size_t> rows;
};

// Runs every case through `search` over `df`, whose rows are numbered 0, 1, 2, ..., and checks
// that each result row is the catalogue's row, unchanged.
void expect_rows(const Search& search, const HsnTable& df, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proves + ": query '" + c.query + "'");
    const HsnTable result = search(df, c.query);
    EXPECT_EQ(row_numbers(result), c.rows);
    for (const HsnRow& row : result) EXPECT_EQ(row, df[row.row_number]);
  }
}

// ---------------------------------------------------------------------------------------------
// search_exact

TEST(SearchExact, FindsWholeWordsOnly) {
  const HsnTable df = catalogue({
      {"0401", "milk and cream"},              // 0
      {"040210", "skimmed milk powder"},       // 1
      {"0403", "buttermilk"},                  // 2
      {"0404", "milky drinks"},                // 3
      {"0405", "ghee\u2014clarified butter"},  // 4: an em dash between words
      {"1101", "wheat_flour mix"},             // 5: the underscore is a word character
      {"2201", "water with 18% gst"},          // 6
      {"2202", "soda 18%"},                    // 7
      {"2203", "beer 18%a"},                   // 8
      {"0501", "grade 0401 hair"},             // 9
      {"3004", "medicaments (excluding goods of heading 3002)"},  // 10
  });
  expect_rows(EXACT, df,
              {
                  {"a word at the start, in the middle and at the end", "milk", {0, 1}},
                  {"a word with more letters after it is another word", "milky", {3}},
                  {"a word behind an em dash", "butter", {4}},
                  {"a word before an em dash", "ghee", {4}},
                  {"the underscore joins words", "wheat", {}},
                  {"a word holding an underscore", "wheat_flour", {5}},
                  {"a closing boundary needs a word character after the '%'", "18%", {8}},
                  {"digits in a description form a word; codes match as a whole", "0401", {0, 9}},
                  {"a phrase that begins and ends with a parenthesis needs word characters "
                   "outside them",
                   "(excluding goods of heading 3002)",
                   {}},
                  {"a phrase ending in digits", "goods of heading 3002", {10}},
                  {"nothing", "yoghurt", {}},
              });
}

TEST(SearchExact, IgnoresCase) {
  const HsnTable df = catalogue({
      {"0401", "milk and cream"},        // 0
      {"0402", "CHEESE AND CURD"},       // 1: upper case, as only a table built in code has
      {"0403", "Skimmed Milk"},          // 2
      {"0404", "mil\u212A"},             // 3: ends in KELVIN SIGN, a capital K to PCRE2
      {"0405", "\u017Fkimmed whey"},     // 4: begins with LATIN SMALL LETTER LONG S, an s
      {"0406", "CAF\u00C9 CR\u00C8ME"},  // 5
  });
  expect_rows(EXACT, df,
              {
                  {"a lower-case query", "milk", {0, 2, 3}},
                  {"an upper-case query", "MILK", {0, 2, 3}},
                  {"a mixed-case query", "mIlK", {0, 2, 3}},
                  {"upper-case descriptions", "cheese and curd", {1}},
                  {"the long s is an s", "skimmed", {2, 4}},
                  {"accented capitals", "caf\u00E9 cr\u00E8me", {5}},
                  {"an accented capital in the query", "CAF\u00C9", {5}},
              });
}

TEST(SearchExact, MatchesPhrasesWithTheirInnerSpaces) {
  const HsnTable df = catalogue({
      {"0101", "live animals, horses"},  // 0
      {"0102", "live bovine animals"},   // 1
      {"0103", "animals live"},          // 2
  });
  expect_rows(EXACT, df,
              {
                  {"a phrase of two words", "live animals", {0}},
                  {"two spaces inside are not one", "live  animals", {}},
                  {"a phrase with a comma", "animals, horses", {0}},
                  {"spaces around the query are trimmed", "  live animals  ", {0}},
                  {"Unicode whitespace around the query is trimmed",
                   "\u00A0\u3000live animals\u2003\t",
                   {0}},
                  {"a tab inside is not a space", "live\tanimals", {}},
                  {"words in another order are another phrase", "animals live", {2}},
              });
}

TEST(SearchExact, MatchesTheWholeCodeAgainstTheQueryAsAPattern) {
  const HsnTable df = catalogue({
      {"0401", "milk"},         // 0
      {"04011000", "whey"},     // 1
      {"0402", "cream"},        // 2
      {"8471", "computers"},    // 3
      {"847130", "laptops"},    // 4
      {"84713010", "tablets"},  // 5
      {"0904", "pepper"},       // 6
      {"ab", "letters"},        // 7: codes of letters, as only a table built in code has
      {"AB", "capitals"},       // 8
      {"0401\n", "newline"},    // 9
      {"x", "lot 04..5"},       // 10: the query's literal text between word boundaries
  });
  expect_rows(
      EXACT, df,
      {
          {"a plain code matches itself, not longer codes", "8471", {3}},
          {"dots match any character in codes, only themselves in descriptions",
           "04..",
           {0, 2, 10}},
          {"a code pattern must cover the whole code", "8471.*", {3, 4, 5}},
          {"an alternation covers the whole code", "8471|847130", {3, 4}},
          {"an alternative that matches a prefix still lets another cover all", "a|ab", {7}},
          {"anchors are allowed", "^0401$", {0}},
          {"'$' does not accept a final line break", "0401$", {0}},
          {"a class with a count", "\\d{8}", {1, 5}},
          {"an escape typed in upper case acts in lower case", "\\D{4}", {0, 2, 3, 6}},
          {"the query is lower-cased, and codes compare case-sensitively", "AB", {7}},
          {"a pattern that matches part of a code only", "040", {}},
      });
}

// ---------------------------------------------------------------------------------------------
// search_predictive

TEST(SearchPredictive, FindsTheQueryAnywhere) {
  const HsnTable df = catalogue({
      {"0401", "milk and cream"},          // 0
      {"0403", "buttermilk"},              // 1
      {"9306", "military weapons"},        // 2
      {"8471", "computers"},               // 3
      {"847130", "personal computers"},    // 4
      {"84713010", "laptops"},             // 5
      {"8473", "parts for heading 8471"},  // 6
      {"0101", "live animals, horses"},    // 7
      {"0102", "MILK POWDER"},             // 8: upper case, as only a table built in code has
      {"AB12", "code in capitals"},        // 9
      {"0105", "\u017Fkimmed mil\u212A"},  // 10: LONG S and KELVIN SIGN
  });
  expect_rows(
      PREDICTIVE, df,
      {
          {"a prefix, a suffix and an infix", "mil", {0, 1, 2, 8, 10}},
          {"any case in the query and the description", "MiL", {0, 1, 2, 8, 10}},
          {"codes that begin with the query and descriptions that hold it", "8471", {3, 4, 5, 6}},
          {"a phrase with a comma", "animals, horses", {7}},
          {"two spaces inside are not one", "live  animals", {}},
          {"the query is lower-cased; codes compare case-sensitively", "AB", {}},
          {"the long s and the Kelvin sign are an s and a k", "skimmed milk", {10}},
          {"a k finds the Kelvin sign", "lk", {0, 1, 8, 10}},
          {"nothing", "zzzq", {}},
      });
}

TEST(SearchPredictive, TakesTheQueryAsAPattern) {
  const HsnTable df = catalogue({
      {"0401", "milk and cream"},   // 0
      {"0402", "creeam of milk"},   // 1
      {"0403", "malk"},             // 2
      {"1904", "cereals"},          // 3
      {"04011000", "dairy"},        // 4
      {"2106", "ice cream, molk"},  // 5
  });
  expect_rows(PREDICTIVE, df,
              {
                  {"a dot is any character", "m.lk", {0, 1, 2, 5}},
                  {"an alternation", "cre+am|malk", {0, 1, 2, 5}},
                  {"an anchor at the start of the description", "^milk", {0}},
                  {"an anchor at the end of the description", "milk$", {1}},
                  {"a code pattern matches anywhere in the code", "04..", {0, 1, 2, 4}},
                  {"an upper-case escape acts in lower case", "\\D{8}", {4}},
                  {"a dot matches every row", ".", {0, 1, 2, 3, 4, 5}},
              });
}

TEST(SearchPredictive, ReturnsTheFirstRowsUpToTheLimitInTableOrder) {
  std::vector<HsnRow> rows;
  for (std::size_t i = 0; i < 1000; ++i) {
    rows.push_back(HsnRow{"0401", i % 3 == 0 ? "milk" : "cream", "5%", i});
  }
  const HsnTable df(std::move(rows));

  std::vector<std::size_t> first_300(300);
  for (std::size_t i = 0; i < 300; ++i) first_300[i] = i;
  EXPECT_EQ(row_numbers(search_predictive(df, ".")), first_300);
  EXPECT_EQ(row_numbers(search_predictive(df, "0401")), first_300);
  EXPECT_EQ(PREDICTIVE_LIMIT, 300u);

  EXPECT_EQ(row_numbers(search_predictive(df, "milk", 4)), (std::vector<std::size_t>{0, 3, 6, 9}));
  EXPECT_EQ(row_numbers(search_predictive(df, "milk")).size(), 300u);
  EXPECT_EQ(row_numbers(search_predictive(df, "milk", 5000)).size(), 334u);
  EXPECT_TRUE(search_predictive(df, "milk", 0).empty());
  EXPECT_THAT([&] { search_predictive(df, "(", 0); },
              ThrowsMessage<Error>(StrEq("Invalid search pattern: missing closing parenthesis "
                                         "(at offset 1).")));

  // The strict search has no limit.
  EXPECT_EQ(search_exact(df, "cream").size(), 666u);
}

// ---------------------------------------------------------------------------------------------
// Both searches

TEST(Search, FindsUnicodeText) {
  const HsnTable df = catalogue({
      {"0901", "caf\u00E9 cr\u00E8me"},                                           // 0
      {"0902", "\u0915\u0947\u0932\u093E \u091A\u093E\u092F"},                    // 1: Hindi
      {"0903", "\u092E\u093E\u0924\u094D\u0930\u093E \u0967\u0968\u0969\u096A"},  // 2: १२३४
      {"0904", "\u03B3\u03AC\u03BB\u03B1 \u03C3\u03BA\u03CC\u03BD\u03B7"},        // 3: Greek
      {"\u0966\u096A\u0966\u0967", "devanagari code"},                            // 4: ०४०१
      {"0905", "\u725B\u5976"},                                                   // 5: Chinese
  });
  const std::vector<Case> both = {
      {"an accented word", "caf\u00E9", {0}},
      {"an accented capital is lower-cased", "CR\u00C8ME", {0}},
      {"a Greek word typed in capitals", "\u0393\u0386\u039B\u0391", {3}},
      {"Devanagari digits form a word", "\u0967\u0968\u0969\u096A", {2}},
      {"a Devanagari word", "\u091A\u093E\u092F", {1}},
      {"a Chinese word", "\u725B\u5976", {5}},
  };
  expect_rows(EXACT, df, both);
  expect_rows(PREDICTIVE, df, both);
  expect_rows(EXACT, df,
              {
                  {"an accented letter is a word character", "caf", {}},
                  {"\\d is every decimal digit", "\\d{4}", {0, 1, 2, 3, 4, 5}},
              });
  expect_rows(PREDICTIVE, df,
              {
                  {"part of an accented word", "af\u00E9", {0}},
                  {"\\d is every decimal digit", "[^ ] \\d{4}", {2}},
                  {"\\w is every letter", "^\\w+ \\w+$", {0, 3, 4}},
              });
}

TEST(SearchExact, CountsCombiningMarksAsWordCharacters) {
  for (const WordCase& c : WORD_CASES) {
    SCOPED_TRACE(c.proves);
    const HsnTable df = catalogue({{"9999", c.description}});
    EXPECT_EQ(search_exact(df, c.query).size(), c.whole_word ? 1u : 0u);
  }
}

// Patterns that the user types keep the engine's own \b and \w, which leave marks out.
TEST(Search, KeepsTheEnginesWordClassesInTypedPatterns) {
  const HsnTable df = catalogue({{"2201", "\u092A\u093E\u0928\u0940 \u0915\u0940"}});  // पानी की
  EXPECT_EQ(search_predictive(df, "\u092A\u093E\u0928\\b").size(), 1u);  // पान\b
  EXPECT_EQ(search_predictive(df, "^\\w+\\s").size(), 0u);
}

TEST(Search, ReturnsAnEmptyTableForAnEmptyTableOrQuery) {
  const HsnTable df = catalogue({{"0401", "milk"}});
  for (const Search& search : {EXACT, PREDICTIVE}) {
    EXPECT_TRUE(search(HsnTable(), "milk").empty());
    EXPECT_TRUE(search(df, "").empty());
    EXPECT_TRUE(search(HsnTable(), "(").empty()) << "an empty table is not searched at all";
  }
  EXPECT_TRUE(search_predictive(df, "", 0).empty());
}

TEST(Search, SearchesWithAnEmptyPatternWhenTheQueryIsOnlyWhitespace) {
  // Only an empty query is no search: a blank one leaves q empty once trimmed, and the empty
  // pattern matches everywhere. The window trims the field itself, so it never gets this far.
  const HsnTable df = catalogue({{"0401", "milk"}, {"0402", "--"}, {"0403", "cream"}});
  EXPECT_EQ(row_numbers(search_predictive(df, " \t\u00A0")), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(row_numbers(search_exact(df, " ")), (std::vector<std::size_t>{0, 2}))
      << "\\b\\b needs a word character, and no code is empty";
}

TEST(Search, FailsOnAnInvalidPatternWithTheEnginesMessage) {
  // The description holds "milk (a": the strict search would find it by its literal phrase test,
  // yet "milk (" fails as a whole, with no partial result.
  const HsnTable df = catalogue({{"0401", "milk (a) [b] *c"}});
  struct Failure {
    std::string query;
    std::string message;
  };
  const std::vector<Failure> failures = {
      {"(", "Invalid search pattern: missing closing parenthesis (at offset 1)."},
      {"[", "Invalid search pattern: missing terminating ] for character class (at offset 1)."},
      {"*", "Invalid search pattern: quantifier does not follow a repeatable item (at offset 0)."},
      {"milk\\", "Invalid search pattern: \\ at end of pattern (at offset 5)."},
      {")", "Invalid search pattern: unmatched closing parenthesis (at offset 0)."},
      {"a{2,1}", "Invalid search pattern: numbers out of order in {} quantifier (at offset 5)."},
      {"\u00E9\u00E9(", "Invalid search pattern: missing closing parenthesis (at offset 3)."},
      {"  (", "Invalid search pattern: missing closing parenthesis (at offset 1)."},
      {"milk (a", "Invalid search pattern: missing closing parenthesis (at offset 7)."},
  };
  for (const Failure& failure : failures) {
    SCOPED_TRACE("query '" + failure.query + "'");
    EXPECT_THAT([&] { search_exact(df, failure.query); },
                ThrowsMessage<Error>(StrEq(failure.message)));
    EXPECT_THAT([&] { search_predictive(df, failure.query); },
                ThrowsMessage<Error>(StrEq(failure.message)));
  }
}

TEST(Search, GivesUpOnACatastrophicPatternAsTooComplex) {
  const std::string many_a(30, 'a');
  const std::string many_x(30, 'x');
  // The strict search takes the query as a pattern over codes only.
  const HsnTable codes =
      catalogue({{"0401", "milk"}, {many_a + "!", "milk"}, {many_x + " y", "milk"}});
  const HsnTable descriptions =
      catalogue({{"0401", "milk"}, {"0402", many_a + "!"}, {"0403", many_x + " y"}});
  const std::string too_complex = "Search pattern too complex to search: match limit exceeded.";
  for (const std::string query : {"(a+)+$", "(x+x+)+y", "(A+)+$"}) {
    SCOPED_TRACE("query '" + query + "'");
    EXPECT_THAT([&] { search_exact(codes, query); }, ThrowsMessage<Error>(StrEq(too_complex)));
    EXPECT_THAT([&] { search_predictive(descriptions, query); },
                ThrowsMessage<Error>(StrEq(too_complex)));
    EXPECT_THAT([&] { search_predictive(codes, query); }, ThrowsMessage<Error>(StrEq(too_complex)));
  }
  // The same patterns are harmless on ordinary rows.
  const HsnTable ordinary = catalogue({{"0401", "aaa"}, {"0402", "xxy"}});
  EXPECT_EQ(row_numbers(search_predictive(ordinary, "(a+)+$")), (std::vector<std::size_t>{0}));
  EXPECT_EQ(row_numbers(search_predictive(ordinary, "(x+x+)+y")), (std::vector<std::size_t>{1}));
}

// ---------------------------------------------------------------------------------------------
// The budget of a whole search

const std::string OUT_OF_TIME = "Search pattern too complex to search: search time limit exceeded.";

// A catalogue of `rows` rows, each with the same code and description.
HsnTable repeated_rows(std::size_t rows, std::string_view hsn, std::string_view description) {
  std::vector<HsnRow> built;
  for (std::size_t i = 0; i < rows; ++i) built.push_back(HsnRow{hsn, description, "18%", i});
  return HsnTable(std::move(built));
}

const std::string DESCRIPTION_WITH_DIGITS =
    "live animals other than those of heading 0101 to 0104, fresh";

// At each position of each row the engine needs some 2^18 steps, within its limit of a million:
// no row gives up, yet a search of 20,000 rows would run for about an hour. Only the budget of
// the whole search stops it.
TEST(Search, StopsAHostilePatternOnceTheWholeSearchBudgetIsSpent) {
  const std::string hostile = "(?:.|.){18}\\d";
  MatchScratch scratch;
  EXPECT_TRUE(QueryMatcher(hostile, QueryTest::contains_match_caseless)
                  .matches(Subject(DESCRIPTION_WITH_DIGITS), scratch))
      << "one row is within the engine's limits";
  const HsnTable df = repeated_rows(40, "0101", DESCRIPTION_WITH_DIGITS);
  EXPECT_THAT([&] { search_predictive(df, hostile); }, ThrowsMessage<Error>(StrEq(OUT_OF_TIME)));
}

// A pattern that needs about a millisecond for each row, against budgets of 30 ms: what one row
// cannot spend, two hundred together do, however many rows the catalogue has; and the marks of
// the rows draw on what the filter left.
TEST(CompiledQuery, SpendsOneBudgetAcrossTheRowsAndTheMarksOfASearch) {
  using std::chrono::milliseconds;
  const std::string slow = "(?:.|.){12}\\d";
  struct BudgetCase {
    std::string proves;
    std::size_t rows;
    SearchBudget budget;
    bool stops;
  };
  const std::vector<BudgetCase> cases = {
      {"one row stays within the budget", 1, {milliseconds(30)}, false},
      {"the rows of one search share it", 200, {milliseconds(30)}, true},
      {"a budget that covers every row lets the search end", 200, {std::chrono::hours(1)}, false},
  };
  for (const BudgetCase& c : cases) {
    SCOPED_TRACE(c.proves);
    const HsnTable df = repeated_rows(c.rows, "0101", DESCRIPTION_WITH_DIGITS);
    const CompiledQuery query(SearchKind::predictive, slow, NO_LIMIT, c.budget);
    if (c.stops) {
      EXPECT_THAT([&] { query.filter(df); }, ThrowsMessage<Error>(StrEq(OUT_OF_TIME)));
      EXPECT_THAT([&] { query.spans(df[0]); }, ThrowsMessage<Error>(StrEq(OUT_OF_TIME)))
          << "the marks share the search's budget";
    } else {
      EXPECT_EQ(query.filter(df).size(), c.rows);
      EXPECT_EQ(query.spans(df[0]).description, (std::vector<MatchSpan>{{29, 42}}));
    }
  }
}

// Marks that need no attempt of the engine still come after the budget is spent: the engine
// decides a text that holds no 'z' before any attempt starts, while many 'z' before a 'q'
// needs an attempt at each 'z'.
TEST(CompiledQuery, MarksWhatNeedsNoAttemptAfterTheBudgetIsSpent) {
  const CompiledQuery query(SearchKind::predictive, "zz.q", NO_LIMIT,
                            {std::chrono::nanoseconds(0)});
  EXPECT_EQ(query.spans(HsnRow{"0101", DESCRIPTION_WITH_DIGITS, "18%", 0}), RowSpans{});
  const std::string many_z = std::string(100, 'z') + "yyq";
  EXPECT_THAT(
      [&] {
        query.spans(HsnRow{"0101", many_z, "18%", 0});
      },
      ThrowsMessage<Error>(StrEq(OUT_OF_TIME)));
}

// ---------------------------------------------------------------------------------------------
// Cancelling a search

// A search that a stop already asked for never starts: its filter and its marks throw
// SearchCancelled, whichever path (the engine, its start-up scans, a literal scan) they take.
TEST(CompiledQuery, ThrowsSearchCancelledOnceItsStopIsRequested) {
  const HsnTable df = catalogue({{"0401", "milk"}, {"0402", "cream"}});
  std::stop_source stop;
  stop.request_stop();
  for (const std::string query : {"milk", "m.lk", "zz.q", "(?:.|.){18}\\d", "\u0926\u0942\u0927"}) {
    for (const SearchKind kind : {SearchKind::exact, SearchKind::predictive}) {
      SCOPED_TRACE(query);
      const CompiledQuery compiled(kind, query, default_limit(kind));
      EXPECT_THROW(compiled.filter(df, stop.get_token()), SearchCancelled);
      EXPECT_THROW(compiled.spans(df[0], stop.get_token()), SearchCancelled);
      EXPECT_THROW(search(df, kind, query, default_limit(kind), stop.get_token()), SearchCancelled);
    }
  }
}

// A stop asked for by another thread ends a search that would otherwise run for hours: each
// position of each row costs the engine some 2^18 steps, and nothing bounds its time.
TEST(CompiledQuery, EndsASearchWhenAnotherThreadAsksItToStop) {
  const HsnTable df = repeated_rows(20'000, "0101", DESCRIPTION_WITH_DIGITS);
  const CompiledQuery query(SearchKind::predictive, "(?:.|.){18}\\d", NO_LIMIT,
                            {std::chrono::hours(1)});
  for (const bool marks : {false, true}) {
    SCOPED_TRACE(marks ? "spans" : "filter");
    std::stop_source stop;
    bool cancelled = false;
    std::thread worker([&] {
      try {
        if (marks) {
          for (const HsnRow& row : df) query.spans(row, stop.get_token());
        } else {
          query.filter(df, stop.get_token());
        }
      } catch (const SearchCancelled&) {
        cancelled = true;
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop.request_stop();
    worker.join();
    EXPECT_TRUE(cancelled);
  }
}

// One compiled query serves several threads at once, the window's worker and the marks of the
// rows, each call with working memory of its own.
TEST(CompiledQuery, GivesTheSameAnswersOnSeveralThreadsAtOnce) {
  const HsnTable df = generate_catalogue(2'000);
  for (const std::string query : {"milk", "m.lk|0401", "\\d{9}", "\u0926\u0942\u0927"}) {
    SCOPED_TRACE(query);
    const CompiledQuery compiled(SearchKind::predictive, query, NO_LIMIT);
    const HsnTable expected = compiled.filter(df);
    std::vector<RowSpans> expected_spans;
    for (const HsnRow& row : expected) expected_spans.push_back(compiled.spans(row));
    std::vector<std::thread> threads;
    std::vector<int> agreed(4, 0);
    for (std::size_t t = 0; t < agreed.size(); ++t) {
      threads.emplace_back([&, t] {
        bool same = compiled.filter(df) == expected;
        for (std::size_t i = 0; i < expected.size(); ++i) {
          same = same && compiled.spans(expected[i]) == expected_spans[i];
        }
        agreed[t] = same ? 1 : 0;
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(agreed, std::vector<int>(agreed.size(), 1));
  }
}

// The queries people type stay far inside the budget; bench/search_benchmark.cc measures how far.
TEST(Search, LeavesOrdinaryQueriesWithinTheBudget) {
  const HsnTable df = generate_catalogue(20'000);
  const SearchBudget unlimited{std::chrono::hours(1)};
  for (const std::string query : {"milk", "other", "04..", "m.lk|0401", "^(?!.*other).*",
                                  "\u0926\u0942\u0927"}) {  // दूध, milk
    for (const SearchKind kind : {SearchKind::exact, SearchKind::predictive}) {
      SCOPED_TRACE(query + (kind == SearchKind::exact ? " (exact)" : " (predictive)"));
      HsnTable found;
      EXPECT_NO_THROW(found = search(df, kind, query, default_limit(kind)).rows);
      EXPECT_EQ(found, CompiledQuery(kind, query, default_limit(kind), unlimited).filter(df));
    }
  }
}

// The query is lowered before it is compiled: an escape typed in upper case acts as its lower-case
// twin or is no escape at all, and no (*VERB) is known in lower case, so each fails with the
// pattern-error message. Nothing typed, in any case, reaches the engine's start-of-pattern
// settings, which could otherwise turn off the JIT or the start-up scans.
TEST(Search, TakesEscapesAndVerbsInTheirLowerCaseForms) {
  const HsnTable df = catalogue({{"0401", "milk powder"}, {"0402", "milk\apowder"}});
  EXPECT_EQ(row_numbers(search_predictive(df, "milk\\Spowder")), (std::vector<std::size_t>{0}))
      << "\\S acts as \\s";
  EXPECT_EQ(row_numbers(search_predictive(df, "milk\\Apowder")), (std::vector<std::size_t>{1}))
      << "\\A acts as \\a, the bell";
  struct Failure {
    std::vector<std::string> queries;  // case forms of one query
    std::string message;
  };
  const std::string unknown_verb = "Invalid search pattern: (*alpha_assertion) not recognized";
  const std::vector<Failure> failures = {
      {{"mi\\Qlk"}, "Invalid search pattern: unrecognized character follows \\ (at offset 3)."},
      {{"mi\\Klk"},
       "Invalid search pattern: \\k is not followed by a braced, angle-bracketed, or quoted name "
       "(at offset 4)."},
      {{"\\Gmilk"},
       "Invalid search pattern: \\g is not followed by a braced, angle-bracketed, or quoted "
       "name/number or by a plain number (at offset 2)."},
      {{"(?C1)milk", "(?c1)milk"},
       "Invalid search pattern: unrecognized character after (? or (?- (at offset 2)."},
      {{"(*ACCEPT)", "(*accept)", "(*Accept)"}, unknown_verb + " (at offset 8)."},
      {{"(*FAIL)"}, unknown_verb + " (at offset 6)."},
      {{"(*F)milk"}, unknown_verb + " (at offset 3)."},
      {{"a(*COMMIT)b"}, unknown_verb + " (at offset 9)."},
      {{"(*PRUNE)", "(*prune)"}, unknown_verb + " (at offset 7)."},
      {{"(*SKIP)", "(*THEN)"}, unknown_verb + " (at offset 6)."},
      {{"(*MARK:x)milk"}, unknown_verb + " (at offset 6)."},
      {{"(*LIMIT_MATCH=4294967295)(x+x+)+y", "(*limit_match=4294967295)(x+x+)+y",
        "(*Limit_Match=4294967295)(x+x+)+y"},
       unknown_verb + " (at offset 13)."},
      {{"(*LIMIT_HEAP=4294967295)(x+x+)+y", "(*limit_heap=4294967295)(x+x+)+y"},
       unknown_verb + " (at offset 12)."},
      {{"(*LIMIT_DEPTH=4294967295)(x+x+)+y", "(*Limit_depth=4294967295)(x+x+)+y"},
       unknown_verb + " (at offset 13)."},
      {{"(*LIMIT_RECURSION=4294967295)(x+x+)+y"}, unknown_verb + " (at offset 17)."},
      {{"(*NO_JIT)(x+x+)+y", "(*no_jit)(x+x+)+y", "(*No_Jit)(x+x+)+y"},
       unknown_verb + " (at offset 8)."},
      {{"(*NO_START_OPT)(x+x+)+y"}, unknown_verb + " (at offset 14)."},
  };
  for (const Failure& failure : failures) {
    for (const std::string& query : failure.queries) {
      SCOPED_TRACE("query '" + query + "'");
      EXPECT_THAT([&] { search_exact(df, query); }, ThrowsMessage<Error>(StrEq(failure.message)));
      EXPECT_THAT([&] { search_predictive(df, query); },
                  ThrowsMessage<Error>(StrEq(failure.message)));
    }
  }
}

TEST(Search, FailsOnTextThatIsNotUtf8) {
  const HsnTable df = catalogue({{"0401", "milk"}, {"0402", "caf\xE9"}, {"0403", "milk"}});
  const HsnTable bad_code = catalogue({{"0401", "milk"}, {"04\xC3", "cream"}});
  for (const Search& search : {EXACT, PREDICTIVE}) {
    for (const std::string query : {"milk", "m.lk", "caf"}) {
      SCOPED_TRACE("query '" + query + "'");
      EXPECT_THAT([&] { search(df, query); },
                  ThrowsMessage<Error>(StrEq("Cannot search row 1: its text is not valid UTF-8.")));
      EXPECT_THAT([&] { search(bad_code, query); },
                  ThrowsMessage<Error>(StrEq("Cannot search row 1: its text is not valid UTF-8.")));
    }
    for (const std::string query : {"\xFF", "milk\xC3", "\xED\xA0\x80"}) {
      EXPECT_THAT([&] { search(df, query); },
                  ThrowsMessage<Error>(StrEq("The search text is not valid UTF-8.")));
    }
  }
  // The search-as-you-type stops at its limit, before the faulty row.
  EXPECT_EQ(row_numbers(search_predictive(df, "milk", 1)), (std::vector<std::size_t>{0}));
}

TEST(Search, KeepsRowNumbersAndLeavesTheTableUnchanged) {
  // A table that is itself a search result: its rows keep numbers from a larger catalogue.
  const HsnTable df(std::vector<HsnRow>{
      {"0401", "milk and cream", "5%", 12},
      {"0402", "cheese", "12%", 40},
      {"0403", "buttermilk", "", 41},
      {"0404", "milk powder", "nan", 97},
  });
  const HsnTable before = df;
  const std::vector<HsnRow> expected = {df[0], df[3]};
  EXPECT_EQ(search_exact(df, "milk").rows(), expected);
  EXPECT_EQ(search_predictive(df, "milk ").rows(), (std::vector<HsnRow>{df[0], df[2], df[3]}));
  EXPECT_EQ(search_predictive(df, "^milk").rows(), expected);
  EXPECT_EQ(df, before);
}

// ---------------------------------------------------------------------------------------------
// Match spans

struct SpanCase {
  const char* proves;
  SearchKind kind;
  std::string query;
  HsnRow row;
  RowSpans spans;
};

TEST(MatchSpans, MarksWhatMadeTheRowMatch) {
  const SpanCase cases[] = {
      {"every whole-word occurrence of a phrase",
       SearchKind::exact,
       "milk",
       {"0401", "milk and milky milk", "", 0},
       {{}, {{0, 4}, {15, 19}}}},
      {"a phrase of several words, typed in capitals",
       SearchKind::exact,
       "  SKIMMED MILK ",
       {"0402", "dried skimmed milk powder", "", 0},
       {{}, {{6, 18}}}},
      {"the strict search marks a code only when it matches in full",
       SearchKind::exact,
       "0401",
       {"04011000", "grade 0401 hair", "", 0},
       {{}, {{6, 10}}}},
      {"a code pattern matching the whole code",
       SearchKind::exact,
       "04..",
       {"0401", "milk", "", 0},
       {{{0, 4}}, {}}},
      {"a regular expression with several matches",
       SearchKind::predictive,
       "m.lk|cre+am",
       {"0401", "milk, malk and creeam", "", 0},
       {{}, {{0, 4}, {6, 10}, {15, 21}}}},
      {"a predictive code pattern inside the code",
       SearchKind::predictive,
       "47(13)?",
       {"84713010", "automatic data processing machines", "", 0},
       {{{1, 5}}, {}}},
      {"a predictive query in both code and description",
       SearchKind::predictive,
       "8471",
       {"84713010", "parts of 8471", "", 0},
       {{{0, 4}}, {{9, 13}}}},
      {"UTF-8 offsets: an accented word",
       SearchKind::predictive,
       "cr\u00E8me",
       {"0401", "caf\u00E9 cr\u00E8me", "", 0},
       {{}, {{6, 12}}}},
      {"UTF-8 offsets: a Hindi word",
       SearchKind::exact,
       "\u092A\u093E\u0928\u0940",
       {"2201", "\u0920\u0902\u0921\u093E \u092A\u093E\u0928\u0940", "", 0},
       {{}, {{13, 25}}}},
      {"UTF-8 offsets: a code of Devanagari digits",
       SearchKind::predictive,
       "\u096A\u0966",
       {"\u0966\u096A\u0966\u0967", "devanagari code", "", 0},
       {{{3, 9}}, {}}},
      {"empty matches mark nothing", SearchKind::predictive, "x*", {"0401", "milk", "", 0}, {}},
      {"a match after an empty one",
       SearchKind::predictive,
       "l?",
       {"0401", "milk", "", 0},
       {{}, {{2, 3}}}},
      {"no match", SearchKind::exact, "cheese", {"0401", "milk", "", 0}, {}},
      {"an empty query", SearchKind::predictive, "", {"0401", "milk", "", 0}, {}},
      {"a query of whitespace", SearchKind::exact, "   ", {"0401", "milk", "", 0}, {}},
  };
  for (const SpanCase& c : cases) {
    SCOPED_TRACE(c.proves);
    EXPECT_EQ(match_spans(c.kind, c.query, c.row), c.spans);
  }
}

TEST(MatchSpans, FailsAsTheSearchDoes) {
  const HsnRow row{"0401", "milk", "", 0};
  for (const SearchKind kind : {SearchKind::exact, SearchKind::predictive}) {
    EXPECT_THAT([&] { match_spans(kind, "(", row); },
                ThrowsMessage<Error>(StrEq("Invalid search pattern: missing closing parenthesis "
                                           "(at offset 1).")));
  }
  EXPECT_THAT(
      [&] {
        match_spans(SearchKind::predictive, "m", {"0401", "m\xFF", "", 7});
      },
      ThrowsMessage<Error>(StrEq("Cannot search row 7: its text is not valid UTF-8.")));
  const std::string catastrophic = std::string(30, 'x') + " y";
  EXPECT_THAT(
      [&] {
        match_spans(SearchKind::predictive, "(x+x+)+y", {"0401", catastrophic, "", 0});
      },
      ThrowsMessage<Error>(StrEq("Search pattern too complex to search: match limit exceeded.")));
}

// A row is in a search's result exactly when its compiled query marks something in it, for queries
// that cannot match empty text.
TEST(MatchSpans, AgreeWithTheSearches) {
  const HsnTable df = catalogue({
      {"0401", "milk and cream"},
      {"040210", "skimmed milk powder"},
      {"0403", "buttermilk"},
      {"8471", "automatic data processing machines"},
      {"84713010", "portable machines, 8471"},
      {"2201", "\u092A\u093E\u0928\u0940 \u0915\u0940 \u092C\u094B\u0924\u0932"},
      {"0901", "cafe\u0301 au lait"},
  });
  for (const std::string query :
       {"milk", "8471", "84..", "machines", "\u0915\u0940", "cafe", "m.lk", "a|e", "\\d{4}"}) {
    for (const SearchKind kind : {SearchKind::exact, SearchKind::predictive}) {
      SCOPED_TRACE(query + (kind == SearchKind::exact ? " (exact)" : " (predictive)"));
      const HsnTable found =
          kind == SearchKind::exact ? search_exact(df, query) : search_predictive(df, query);
      const CompiledQuery compiled(kind, query, default_limit(kind));
      std::vector<std::size_t> marked;
      for (const HsnRow& row : df) {
        const RowSpans spans = compiled.spans(row);
        if (!spans.hsn.empty() || !spans.description.empty()) marked.push_back(row.row_number);
      }
      EXPECT_EQ(marked, row_numbers(found));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The compiled query

// One compilation gives both the rows and the marks: search() hands back the query it filtered
// with, and that object marks exactly the rows it found.
TEST(CompiledQuery, GivesTheSearchesRowsAndMarksFromOneCompilation) {
  const HsnTable df = catalogue({
      {"0401", "milk and cream"},
      {"040210", "skimmed milk powder"},
      {"0403", "buttermilk"},
      {"8471", "automatic data processing machines"},
  });
  struct SearchCase {
    const char* proves;
    SearchKind kind;
    std::string query;
    std::size_t limit;
    HsnTable expected;
  };
  const SearchCase cases[] = {
      {"the strict search", SearchKind::exact, "milk", NO_LIMIT, search_exact(df, "milk")},
      {"the strict search of a code", SearchKind::exact, "04..", NO_LIMIT,
       search_exact(df, "04..")},
      {"the search-as-you-type", SearchKind::predictive, "m.lk", PREDICTIVE_LIMIT,
       search_predictive(df, "m.lk")},
      {"the search-as-you-type, limited", SearchKind::predictive, "m", 2,
       search_predictive(df, "m", 2)},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.proves);
    ASSERT_FALSE(c.expected.empty()) << "the case must find something";
    const std::size_t before = CompiledQuery::compilations();
    const SearchResult found = search(df, c.kind, c.query, c.limit);
    EXPECT_EQ(CompiledQuery::compilations() - before, 1u) << "compiled once";
    EXPECT_EQ(found.rows, c.expected);
    ASSERT_NE(found.query, nullptr);
    EXPECT_EQ(found.query->kind(), c.kind);
    EXPECT_EQ(found.query->limit(), c.limit);
    EXPECT_EQ(found.query->filter(df), c.expected) << "the query filters again alike";
    for (const HsnRow& row : found.rows) {
      EXPECT_EQ(found.query->spans(row), match_spans(c.kind, c.query, row));
      EXPECT_NE(found.query->spans(row), RowSpans{}) << "a found row has its marks";
    }
    EXPECT_EQ(CompiledQuery::compilations() - before, 1u + found.rows.size())
        << "filtering and marking compile nothing; only match_spans compiles anew";
  }
}

TEST(CompiledQuery, IsNotCompiledForAnEmptyTableOrQuery) {
  const HsnTable df = catalogue({{"0401", "milk"}});
  const std::size_t before = CompiledQuery::compilations();
  for (const SearchKind kind : {SearchKind::exact, SearchKind::predictive}) {
    for (const auto& [table, query] : {std::pair{HsnTable(), "("}, std::pair{df, ""}}) {
      const SearchResult found = search(table, kind, query, default_limit(kind));
      EXPECT_TRUE(found.rows.empty());
      EXPECT_EQ(found.query, nullptr);
    }
  }
  EXPECT_EQ(CompiledQuery::compilations(), before);
}

TEST(CompiledQuery, FailsWhileCompilingAsTheSearchDoes) {
  for (const SearchKind kind : {SearchKind::exact, SearchKind::predictive}) {
    EXPECT_THAT([&] { CompiledQuery(kind, "(", NO_LIMIT); },
                ThrowsMessage<Error>(StrEq("Invalid search pattern: missing closing parenthesis "
                                           "(at offset 1).")));
    EXPECT_THAT([&] { CompiledQuery(kind, "m\xFF", NO_LIMIT); },
                ThrowsMessage<Error>(StrEq("The search text is not valid UTF-8.")));
  }
}

// ---------------------------------------------------------------------------------------------
// The scans and threads against the engine alone

// What a search gives, reduced to what a test can compare: the rows' numbers, in order, or the
// error's text.
struct Outcome {
  std::vector<std::size_t> rows;
  std::string error;

  friend bool operator==(const Outcome&, const Outcome&) = default;
};

void PrintTo(const Outcome& outcome, std::ostream* out) {
  *out << (outcome.error.empty() ? ::testing::PrintToString(outcome.rows) : outcome.error);
}

// The search done row by row, as it was before the scans and the threads: every text checked,
// then given to PCRE2's JIT with no literal scan and no needle, until `limit` rows are kept.
Outcome row_by_row(const HsnTable& df, SearchKind kind, std::string_view query, std::size_t limit) {
  Outcome outcome;
  if (df.empty() || query.empty()) return outcome;
  try {
    if (!is_valid_utf8(query)) throw Error(std::string(INVALID_QUERY_TEXT_MESSAGE));
    const std::string q(trim(to_lower(query)));
    const bool exact = kind == SearchKind::exact;
    const QueryMatcher description(
        q, exact ? QueryTest::holds_phrase_caseless : QueryTest::contains_match_caseless,
        MatchEngine::jit);
    const QueryMatcher code(q, exact ? QueryTest::is_full_match : QueryTest::contains_match,
                            MatchEngine::jit);
    MatchScratch scratch;
    for (const HsnRow& row : df) {
      if (outcome.rows.size() == limit) break;
      for (const std::string_view text : {row.description, row.hsn}) {
        if (!is_valid_utf8(text)) {
          throw Error(fill_message(INVALID_ROW_TEXT_MESSAGE, {std::to_string(row.row_number)}));
        }
      }
      if (description.matches(Subject(row.description), scratch) ||
          code.matches(Subject(row.hsn), scratch)) {
        outcome.rows.push_back(row.row_number);
      }
    }
  } catch (const Error& error) {
    return Outcome{{}, error.what()};
  }
  return outcome;
}

Outcome searched(const HsnTable& df, SearchKind kind, std::string_view query, std::size_t limit) {
  try {
    return Outcome{row_numbers(search(df, kind, query, limit).rows), ""};
  } catch (const Error& error) {
    return Outcome{{}, error.what()};
  }
}

// Words and pieces that the random catalogues and queries are made of: ASCII words, Devanagari,
// accented and cased letters, the letters whose case partners lie outside ASCII ('k' beside the
// Kelvin sign, 's' beside the long s), Greek sigma in both its forms, digits and punctuation.
const std::vector<std::string> PIECES = {
    "milk",
    "Milk",
    "MILK",
    "cream",
    "other",
    "skimmed",
    "powder",
    "live",
    "animals",
    "zinc",
    "0401",
    "04",
    "84713010",
    "18%",
    "5 %",
    "1,000",
    "-",
    "--",
    " ",
    ", ",
    "; ",
    "(",
    ")",
    "\u0926\u0942\u0927",
    "\u092A\u093E\u0928\u0940",
    "\u0967\u0968",
    "caf\u00E9",
    "CAF\u00C9",
    "\u212A",
    "\u017F",
    "s",
    "k",
    "\u03C3",
    "\u03C2",
    "\u03A3",
    "portable",
    "computers",
    "_x",
    "o",
    "zz",
    "q",
    "\u00DF",
    "\u1E9E",
};

// Patterns and pieces of patterns that the random queries add: classes, quantifiers, groups,
// alternatives, anchors, assertions, escapes, back references, and a few invalid ones.
const std::vector<std::string> PATTERN_PIECES = {
    ".",      "..",      "m.lk",    "|",       "\\d",   "\\d{3}", "\\d{9}", "\\w+", "\\s", "\\b",
    "^",      "$",       "(?:mi)?", "(m)",     "\\1",   "[a-c]",  "[^a]",   "k?",   "s+",  "(?=m)",
    "(?!o)",  "(?<=k)",  "x*",      "{",       "{2}",   "{1,3}",  "\\.",    "\\%",  "(",   "[",
    "\\p{l}", "\\p{lu}", "\\x41",   "(?<n>a)", "a|b|c", "\\\\",   ")",      "*",
};

HsnTable random_catalogue(std::mt19937& random, std::size_t rows) {
  TableBuilder builder;
  std::vector<TextRef> shared;
  const auto pick = [&](const std::vector<std::string>& from) -> const std::string& {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
  };
  for (std::size_t i = 0; i < rows; ++i) {
    std::string code = std::to_string(std::uniform_int_distribution<int>(1000, 99999999)(random));
    if (random() % 50 == 0) code = pick(PIECES);
    std::string description;
    const std::size_t words = std::uniform_int_distribution<std::size_t>(0, 12)(random);
    for (std::size_t w = 0; w < words; ++w) description += pick(PIECES) + (random() % 3 ? " " : "");
    if (random() % 500 == 0) description += std::string(3000, 'z') + "q";
    if (random() % 5000 == 0) description += "\xC3";  // not UTF-8
    const TextRef hsn = builder.add_text(code);
    TextRef text;
    // A third of the rows share a description stored for an earlier row, as shared strings do.
    if (!shared.empty() && random() % 3 == 0) {
      text = shared[random() % shared.size()];
    } else {
      text = builder.add_text(description);
      if (shared.size() < 50) shared.push_back(text);
    }
    builder.add_row(hsn, text, builder.add_text("18%"));
  }
  return std::move(builder).finish();
}

std::string random_query(std::mt19937& random, const HsnTable& df) {
  const auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  std::string query;
  const std::size_t parts = 1 + below(3);
  for (std::size_t p = 0; p < parts; ++p) {
    switch (below(4)) {
      case 0:
        query += PIECES[below(PIECES.size())];
        break;
      case 1:
        query += PATTERN_PIECES[below(PATTERN_PIECES.size())];
        break;
      default: {
        // A piece of some row's description, as a person types what they see.
        const std::string_view text = df[below(df.size())].description;
        const std::size_t from = text.empty() ? 0 : below(text.size());
        query += text.substr(from, 1 + below(8));
        break;
      }
    }
  }
  return query;
}

// The searches give exactly what the engine gives row by row, for random catalogues (rows that
// share descriptions, cased and non-ASCII text, long texts, the odd row that is not UTF-8) and
// random queries, with limits small and large, on catalogues large enough for two threads; and
// the marks of the rows found are the engine's.
TEST(Search, GivesWhatTheEngineGivesRowByRow) {
  std::mt19937 random(25);
  for (const std::size_t rows : {std::size_t{40}, std::size_t{3000}, std::size_t{70000}}) {
    const HsnTable df = random_catalogue(random, rows);
    const std::size_t queries = rows > 10000 ? 40 : 150;
    for (std::size_t i = 0; i < queries; ++i) {
      const std::string query = random_query(random, df);
      for (const SearchKind kind : {SearchKind::predictive, SearchKind::exact}) {
        for (const std::size_t limit : {default_limit(kind), std::size_t{1}, std::size_t{7}}) {
          SCOPED_TRACE(::testing::Message() << rows << " rows, query '" << query << "', "
                                            << (kind == SearchKind::exact ? "exact" : "predictive")
                                            << ", limit " << limit);
          EXPECT_EQ(searched(df, kind, query, limit), row_by_row(df, kind, query, limit));
        }
      }
    }
  }
}

// Cases that a scan could get wrong, each beside what the engine says.
TEST(Search, ScansAgreeWithTheEngineWhereCaseAndBoundariesAreSubtle) {
  struct ScanCase {
    std::string proves;
    std::vector<std::pair<std::string, std::string>> rows;
    std::string query;
  };
  const std::vector<ScanCase> cases = {
      {"a capital in a stored text", {{"0401", "Skimmed MILK"}, {"0402", "milk"}}, "milk"},
      {"the Kelvin sign is a 'k'", {{"0401", "mil\u212A"}, {"0402", "milk"}}, "m.lk"},
      {"the long s is an 's'", {{"0401", "\u017Fkimmed"}}, "ski"},
      {"final sigma is a sigma", {{"0401", "\u03C2x"}}, "\u03C3x"},
      {"Devanagari by its bytes", {{"0401", "\u0926\u0942\u0927 milk"}}, "\u0926\u0942"},
      {"a needle across two texts", {{"0401", "zz"}, {"0402", "zq"}}, "zzzq"},
      {"a needle at a text's end", {{"0401", "abc zzzq"}, {"0402", "zzzq"}}, "zzzq"},
      {"a code's own literal", {{"0401", "milk"}, {"9999", "cream"}}, "99.9"},
      {"an optional part is not required", {{"0401", "computer"}}, "computers?"},
      {"a repeat needs its part once", {{"0401", "xy"}, {"0402", "y"}}, "x{1,3}y"},
      {"a literal brace", {{"0401", "\\d{"}, {"0402", "1{"}}, "\\d{"},
      {"a group's literal", {{"0401", "milky"}, {"0402", "mi"}}, "(?:milk)y?"},
      {"alternatives need neither", {{"0401", "cream"}, {"0402", "0401"}}, "m.lk|cream"},
      {"a look-ahead consumes nothing", {{"0401", "milk"}, {"0402", "zzmilk"}}, "(?=zz)zzm"},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.proves);
    std::vector<HsnRow> rows;
    for (const auto& [hsn, description] : c.rows) {
      rows.push_back(HsnRow{hsn, description, "18%", rows.size()});
    }
    const HsnTable df(rows);
    for (const SearchKind kind : {SearchKind::predictive, SearchKind::exact}) {
      EXPECT_EQ(searched(df, kind, c.query, NO_LIMIT), row_by_row(df, kind, c.query, NO_LIMIT));
    }
  }
}

}  // namespace
}  // namespace tarivo
