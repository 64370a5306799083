// Tests of the table operations that the import, the searches and the window use.
#include "core/hsn_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error.h"

namespace tarivo {
namespace {

// The rows carry the numbers 7, 8 and 9 so that a test can tell whether a table keeps given row
// numbers or renumbers them from zero.
std::vector<HsnRow> three_rows() {
  return {{"0401", "milk and cream", "5%", 7},
          {"0402", "skimmed milk powder", "5%", 8},
          {"8471", "computers", "18%", 9}};
}

// The numbers 7, 8 and 9 become 0, 1 and 2, while the rows keep their order and codes.
TEST(HsnTable, NumberedCountsFromZeroInOrder) {
  const HsnTable table = HsnTable::numbered(three_rows());
  ASSERT_EQ(table.size(), 3u);
  for (std::size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table[i].row_number, i);
  EXPECT_EQ(table[2].hsn, "8471");
}

// Constructing directly keeps 7 for the first row, and rows() gives back rows equal to those
// passed in.
TEST(HsnTable, KeepsGivenRowNumbers) {
  const HsnTable table(three_rows());
  EXPECT_EQ(table[0].row_number, 7u);
  EXPECT_EQ(table.rows(), three_rows());
}

// head(n) yields the first min(n, size) rows, so asking 5 of a three-row table gives 3, asking 0
// gives none, and an empty table gives an empty head.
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

// Kept rows keep the source's row numbers, 0 and 1 for the two 5% rows, rather than being
// renumbered. The second argument limits the count, so a limit of 1 stops after the first match.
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

// The column names are shared by every table, in the order HSN, Description, Rate.
TEST(HsnTable, EmptyLikeHasNoRowsAndTheSameColumns) {
  const HsnTable table = HsnTable::numbered(three_rows());
  EXPECT_TRUE(table.empty_like().empty());
  EXPECT_FALSE(table.empty());
  EXPECT_EQ(HsnTable::COLUMNS[0], "HSN");
  EXPECT_EQ(HsnTable::COLUMNS[1], "Description");
  EXPECT_EQ(HsnTable::COLUMNS[2], "Rate");
}

// The results are made inside a block and read after it has ended. Equal data() pointers show that
// their rows point into the same text storage as the source, and the later checks show that this
// storage lives on after the source table is destroyed.
TEST(HsnTable, ResultsShareTheCatalogueRowsAndOutliveIt) {
  HsnTable kept;
  HsnTable head;
  {
    const HsnTable table = HsnTable::numbered(three_rows());
    kept = table.filter([](const HsnRow& row) { return row.rate == "5%"; });
    head = table.head(1);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[1].description.data(), table[1].description.data());
    EXPECT_EQ(head[0].hsn.data(), table[0].hsn.data());
  }
  EXPECT_EQ(kept.rows(), (std::vector<HsnRow>{{"0401", "milk and cream", "5%", 0},
                                              {"0402", "skimmed milk powder", "5%", 1}}));
  EXPECT_EQ(head[0], (HsnRow{"0401", "milk and cream", "5%", 0}));
}

// Reusing one TextRef for two rows stores the text once, which equal data() pointers confirm. The
// four texts 0401, other, 18% and 0402 take 4, 5, 3 and 4 bytes, 16 in all, plus four 4-byte
// lengths, 32 bytes in total.
TEST(TableBuilder, StoresEachTextOnceForEveryRowThatUsesIt) {
  TableBuilder builder;
  const TextRef other = builder.add_text("other");
  const TextRef rate = builder.add_text("18%");
  builder.add_row(builder.add_text("0401"), other, rate);
  builder.add_row(builder.add_text("0402"), other, rate);
  const HsnTable table = std::move(builder).finish();
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0], (HsnRow{"0401", "other", "18%", 0}));
  EXPECT_EQ(table[1], (HsnRow{"0402", "other", "18%", 1}));
  EXPECT_EQ(table[0].description.data(), table[1].description.data());
  // Four texts of 4, 5, 3 and 4 bytes, each after its 4-byte length.
  EXPECT_EQ(table.text_bytes(), 4 * 4u + 16u);
}

// With a bound of 1 MiB, a text of exactly 1 MiB plus its 4-byte length, added on top of kept,
// goes past it. The failure throws Error with this message, and the text stored before the failure
// can still be read.
TEST(TableBuilder, RefusesTextBeyondItsBoundAndKeepsWhatItHas) {
  TableBuilder builder(std::size_t{1} << 20);
  const TextRef kept = builder.add_text("kept");
  EXPECT_THAT([&] { builder.add_text(std::string(std::size_t{1} << 20, 'x')); },
              ::testing::ThrowsMessage<Error>(::testing::StrEq(
                  "The catalogue is too large to load: its text would take more than 1 MiB of "
                  "memory.")));
  EXPECT_EQ(builder.text(kept), "kept");
}

}  // namespace
}  // namespace tarivo
