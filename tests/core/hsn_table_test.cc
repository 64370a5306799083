// Tests of the table operations that the import, the searches and the window use.
#include "core/hsn_table.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarivo {
namespace {

std::vector<HsnRow> three_rows() {
  return {{"0401", "milk and cream", "5%", 7},
          {"0402", "skimmed milk powder", "5%", 8},
          {"8471", "computers", "18%", 9}};
}

TEST(HsnTable, NumberedCountsFromZeroInOrder) {
  const HsnTable table = HsnTable::numbered(three_rows());
  ASSERT_EQ(table.size(), 3u);
  for (std::size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table[i].row_number, i);
  EXPECT_EQ(table[2].hsn, "8471");
}

TEST(HsnTable, KeepsGivenRowNumbers) {
  const HsnTable table(three_rows());
  EXPECT_EQ(table[0].row_number, 7u);
  EXPECT_EQ(table.rows(), three_rows());
}

TEST(HsnTable, HeadTakesAtMostNRows) {
  const HsnTable table = HsnTable::numbered(three_rows());
  const struct {
    std::size_t n;
    std::size_t expected;
  } cases[] = {{0, 0}, {2, 2}, {3, 3}, {5, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    const HsnTable head = table.head(c.n);
    ASSERT_EQ(head.size(), c.expected);
    for (std::size_t i = 0; i < head.size(); ++i) EXPECT_EQ(head[i], table[i]);
  }
  EXPECT_TRUE(HsnTable().head(5).empty());
}

TEST(HsnTable, FilterKeepsOrderRowNumbersAndLimit) {
  const HsnTable table = HsnTable::numbered(three_rows());
  const auto five_percent = [](const HsnRow& row) { return row.rate == "5%"; };
  const HsnTable kept = table.filter(five_percent);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].row_number, 0u);
  EXPECT_EQ(kept[1].row_number, 1u);

  const HsnTable computers =
      table.filter([](const HsnRow& row) { return row.description == "computers"; });
  ASSERT_EQ(computers.size(), 1u);
  EXPECT_EQ(computers[0].row_number, 2u);

  EXPECT_EQ(table.filter(five_percent, 1).size(), 1u);
  EXPECT_EQ(table.size(), 3u) << "filtering must not change the table it is called on";
}

TEST(HsnTable, EmptyLikeHasNoRowsAndTheSameColumns) {
  const HsnTable table = HsnTable::numbered(three_rows());
  EXPECT_TRUE(table.empty_like().empty());
  EXPECT_FALSE(table.empty());
  EXPECT_EQ(HsnTable::COLUMNS[0], "HSN");
  EXPECT_EQ(HsnTable::COLUMNS[1], "Description");
  EXPECT_EQ(HsnTable::COLUMNS[2], "Rate");
}

}  // namespace
}  // namespace tarivo
