// Tests of the parent chain: which rows are the heading and subheading of a code, with levels
// missing, codes repeated, no headings at all, other digits, and the official 2021 list.
#include "core/hierarchy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/import.h"
#include "tests/support/test_data.h"

namespace tarivo {
namespace {

// A catalogue of the given codes in order, each described by its own position.
HsnTable catalogue_of(const std::vector<std::string>& codes) {
  std::vector<std::string> descriptions;
  for (std::size_t i = 0; i < codes.size(); ++i) descriptions.push_back("row " + std::to_string(i));
  std::vector<HsnRow> rows;
  // The row number given here is replaced, since numbered counts rows from zero in catalogue
  // order; the rate is left empty.
  for (std::size_t i = 0; i < codes.size(); ++i) rows.push_back({codes[i], descriptions[i], "", 0});
  return HsnTable::numbered(std::move(rows));
}

// One catalogue and one row of it; the expected parents are positions in that same catalogue, so
// each case can be checked without looking codes up.
struct ChainCase {
  const char* proves;
  std::vector<std::string> codes;    // the catalogue, in order
  std::size_t row;                   // the row whose chain is asked for
  std::vector<std::size_t> parents;  // its parents' positions, heading first
};

// Each case is asked of both entry points, parent_chain by row and the index by the row's code,
// and both must give the same positions. In the first case, row 3 is 01012990: its four-digit
// prefix 0101 sits at 0 and its six-digit prefix 010129 at 2, while 010121 at 1 is no prefix of
// it, so the chain is {0, 2}. In the duplicate case, row 4 gets {0, 1}, the first 0101 and 010129,
// not the later twins at 2 and 3.
TEST(ParentChain, FindsTheFirstRowOfEachPrefixLevel) {
  const ChainCase cases[] = {
      {"heading and subheading of an item", {"0101", "010121", "010129", "01012990"}, 3, {0, 2}},
      {"the heading of a subheading", {"0101", "010129"}, 1, {0}},
      {"a heading has no parents", {"0101", "010129", "01012990"}, 0, {}},
      {"a missing subheading level is skipped", {"0101", "01012990"}, 1, {0}},
      {"a missing heading level is skipped", {"0102", "010129", "01012990"}, 2, {1}},
      {"a catalogue with no 4-digit rows", {"010121", "01012100", "010129", "01012990"}, 3, {2}},
      {"an item with no parent row at all", {"0102", "01022100", "01012990"}, 2, {}},
      {"duplicate codes: the first row in catalogue order is the parent",
       {"0101", "010129", "0101", "010129", "01012990"},
       4,
       {0, 1}},
      {"a duplicate heading has no parents, even after its twin", {"0101", "0101"}, 1, {}},
      {"a parent may come after the row in the catalogue",
       {"01012990", "010129", "0101"},
       0,
       {2, 1}},
      {"prefixes are compared by length as well as value", {"0101", "000101", "00010100"}, 2, {1}},
      {"codes of other digits are compared as text",
       {"\u0966\u0967\u0966\u0967", "0101", "\u0966\u0967\u0966\u0967\u0968\u096F\u096F\u0966"},
       2,
       {0}},
  };
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(c.proves);
    const HsnTable table = catalogue_of(c.codes);
    // A fresh index per case keeps one catalogue's codes out of the next case.
    const ParentIndex index(table);
    EXPECT_EQ(parent_chain(table, index, c.row), c.parents);
    // Asking by code rather than by row means a twin heading must answer the same as its first
    // copy, which is why row 1 of the twin-heading case expects no parents.
    EXPECT_EQ(index.parents(table[c.row].hsn), c.parents);
  }
}

// Row 3 is one past the end of a three-row catalogue; a default index and an index of an empty
// table both hold no codes.
TEST(ParentChain, IsEmptyForAnEmptyIndexOrARowOutsideTheCatalogue) {
  const HsnTable table = catalogue_of({"0101", "010129", "01012990"});
  EXPECT_EQ(ParentIndex().parents("01012990"), std::vector<std::size_t>{});
  EXPECT_EQ(parent_chain(table, ParentIndex(table), 3), std::vector<std::size_t>{});
  EXPECT_EQ(ParentIndex(HsnTable()).parents("01012990"), std::vector<std::size_t>{});
}

// Many headings force the table through collisions and a large capacity.
TEST(ParentChain, FindsEveryHeadingOfALargeCatalogue) {
  std::vector<std::string> codes;
  // Headings run 0100, 0107 and so on up to 9998, 1415 of them, each followed by one six-digit and
  // one eight-digit code under it, so the catalogue is laid out in triples.
  for (int heading = 100; heading < 9999; heading += 7) {
    char text[16];
    // The %04d pad keeps the leading zero of headings below 1000, so that 100 becomes 0100 and is
    // still a four-digit code.
    std::snprintf(text, sizeof text, "%04d", heading);
    codes.push_back(text);
    codes.push_back(std::string(text) + "90");
    codes.push_back(std::string(text) + "9010");
  }
  const HsnTable table = catalogue_of(codes);
  const ParentIndex index(table);
  // Starting at 2 and stepping by 3 visits only the eight-digit items, whose heading and
  // subheading are always the two rows just before them; the code streamed into the message names
  // the first item that fails.
  for (std::size_t row = 2; row < table.size(); row += 3) {
    ASSERT_EQ(parent_chain(table, index, row), (std::vector<std::size_t>{row - 2, row - 1}))
        << table[row].hsn;
  }
  // The last heading is 9998, so neither 9999 nor 999999 is in the catalogue and the item has no
  // parents.
  EXPECT_EQ(index.parents("99999999"), std::vector<std::size_t>{});
}

TEST(ParentChain, ReadsTheOfficial2021List) {
  const auto path = test_support::shared_data("hsn/HSN_SAC.2021-05.xlsx");
  // The test is skipped when the shared workbook is not present.
  TARIVO_SKIP_IF_ABSENT(path);
  const HsnTable table = load_excel(path);
  const ParentIndex index(table);
  std::vector<std::string> chain;
  // Parents are compared by code rather than position, since their positions depend on the layout
  // of the file.
  for (const std::size_t parent : index.parents("01012990")) chain.emplace_back(table[parent].hsn);
  EXPECT_EQ(chain, (std::vector<std::string>{"0101", "010129"}));
  // The heading's description is expected in lower case.
  EXPECT_EQ(table[index.parents("01012990")[0]].description,
            "live horses, asses, mules and hinnies - horses:");
}

}  // namespace
}  // namespace tarivo
