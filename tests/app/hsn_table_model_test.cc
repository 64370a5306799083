// The result list's model: columns, stripes by row_number, capitalised descriptions.
#include "app/hsn_table_model.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QScrollBar>
#include <QTreeView>

namespace tarivo {
namespace {

HsnRow row(std::string_view hsn, std::string_view description, std::string_view rate,
           std::size_t row_number) {
  return HsnRow{hsn, description, rate, row_number};
}

TEST(HsnTableModel, ShowsTheThreeColumnsWithTheirHeadings) {
  HsnTable slot;
  HsnTableModel model;
  model.replace(slot, HsnTable({row("0401", "live horses", "18%", 0)}));
  ASSERT_EQ(model.columnCount(), 3);
  EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "HSN");
  EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Description");
  EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), "Rate");
  EXPECT_EQ(model.rowCount(), 1);
  EXPECT_EQ(model.index(0, 0).data().toString(), "0401");
  EXPECT_EQ(model.index(0, 2).data().toString(), "18%");
  EXPECT_EQ(model.index(0, 1).data(Qt::TextAlignmentRole).value<Qt::Alignment>() &
                Qt::AlignHorizontal_Mask,
            Qt::AlignLeft);
  // A table model has no hierarchy: rows have no children.
  EXPECT_EQ(model.rowCount(model.index(0, 0)), 0);
}

TEST(HsnTableModel, StripesFollowRowNumberNotPosition) {
  struct Case {
    const char* name;
    std::size_t row_number;
    const char* colour;
  };
  const Case cases[] = {
      {"row 3 is odd", 3, ODD_ROW_COLOUR},
      {"row 7 is odd, though it follows an odd row", 7, ODD_ROW_COLOUR},
      {"row 8 is even", 8, EVEN_ROW_COLOUR},
      {"row 0 is even", 0, EVEN_ROW_COLOUR},
  };
  std::vector<HsnRow> rows;
  for (const Case& c : cases) rows.push_back(row("0401", "x", "", c.row_number));
  HsnTable slot;
  HsnTableModel model;
  model.replace(slot, HsnTable(rows));
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
    SCOPED_TRACE(cases[i].name);
    for (int column = 0; column < 3; ++column) {
      EXPECT_EQ(model.index(i, column).data(Qt::BackgroundRole).value<QColor>(),
                QColor(cases[i].colour));
    }
  }
}

TEST(HsnTableModel, ShowsDescriptionsCapitalisedAndKeepsTheStoredText) {
  struct Case {
    const char* name;
    const char* stored;
    const char* shown;
  };
  const Case cases[] = {
      {"first letter raised", "live horses", "Live horses"},
      {"missing cell marker", "nan", "Nan"},
      {"leading punctuation stays", "(a) live horses", "(a) live horses"},
      {"rest lowered", "LIVE Horses", "Live horses"},
      {"non-ASCII first letter", "école", "École"},
      {"digraph in title case", "ǆemal", "ǅemal"},
      {"empty", "", ""},
  };
  std::vector<HsnRow> rows;
  for (const Case& c : cases) rows.push_back(row("0401", c.stored, "", rows.size()));
  HsnTable slot;
  HsnTableModel model;
  model.replace(slot, HsnTable(rows));
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(model.index(i, 1).data().toString(), QString::fromUtf8(cases[i].shown));
    EXPECT_EQ(slot[static_cast<std::size_t>(i)].description, cases[i].stored);
  }
}

TEST(HsnTableModel, OffersALargeTableInBatches) {
  std::vector<HsnRow> rows;
  for (std::size_t i = 0; i < 5; ++i) rows.push_back(row("0401", "x", "", i));
  HsnTable slot;
  HsnTableModel model(nullptr, 2);
  model.replace(slot, HsnTable(rows));
  const int expected_counts[] = {2, 4, 5};
  for (int expected : expected_counts) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(model.rowCount(), expected);
    EXPECT_EQ(model.canFetchMore(QModelIndex()), expected < 5);
    model.fetchMore(QModelIndex());
  }
  EXPECT_EQ(model.rowCount(), 5);
  EXPECT_EQ(model.index(4, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(EVEN_ROW_COLOUR));
  // A new table starts again with one batch.
  model.replace(slot, HsnTable(rows));
  EXPECT_EQ(model.rowCount(), 2);
}

TEST(HsnTableModel, ScrollingToTheEndOfTheListBringsTheNextBatch) {
  std::vector<HsnRow> rows;
  for (std::size_t i = 0; i < 1000; ++i) rows.push_back(row("0401", "x", "", i));
  HsnTable slot;
  HsnTableModel model(nullptr, 100);
  model.replace(slot, HsnTable(rows));
  QTreeView view;
  view.setUniformRowHeights(true);
  view.setModel(&model);
  view.resize(300, 200);
  view.show();
  QApplication::processEvents();
  const int before = model.rowCount();
  ASSERT_LT(before, 1000);
  view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
  EXPECT_GT(model.rowCount(), before);
}

TEST(HsnTableModel, DetachShowsNothing) {
  HsnTable slot;
  HsnTableModel model;
  model.replace(slot, HsnTable({row("0401", "live horses", "18%", 0)}));
  model.detach();
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_FALSE(model.index(0, 0).data().isValid());
}

}  // namespace
}  // namespace tarivo
