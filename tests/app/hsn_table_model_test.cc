// The result list's model: columns, stripes by row_number, capitalised descriptions, the parent
// chain tooltip and the marks of the last search.
#include "app/hsn_table_model.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextDocument>
#include <QTreeView>
#include <memory>

#include "app/match_highlight_delegate.h"
#include "core/text_rules.h"

namespace tarivo {
namespace {

// Builds an HsnRow from its code, description, rate and row_number, in that order.
HsnRow row(std::string_view hsn, std::string_view description, std::string_view rate,
           std::size_t row_number) {
  return HsnRow{hsn, description, rate, row_number};
}

TEST(HsnTableModel, ShowsTheThreeColumnsWithTheirHeadings) {
  HsnTableModel model;
  model.replace(HsnTable({row("0401", "live horses", "18%", 0)}));
  ASSERT_EQ(model.columnCount(), 3);
  EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "HSN");
  EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Description");
  EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), "Rate");
  EXPECT_EQ(model.rowCount(), 1);
  EXPECT_EQ(model.index(0, 0).data().toString(), "0401");
  EXPECT_EQ(model.index(0, 2).data().toString(), "18%");
  // Only the horizontal bits are compared, so any vertical alignment the model adds does not
  // matter.
  EXPECT_EQ(model.index(0, 1).data(Qt::TextAlignmentRole).value<Qt::Alignment>() &
                Qt::AlignHorizontal_Mask,
            Qt::AlignLeft);
  // A table model has no hierarchy: rows have no children.
  EXPECT_EQ(model.rowCount(model.index(0, 0)), 0);
}

// Model positions 0 to 3 hold row_numbers 3, 7, 8 and 0, so striping by position would give other
// colours at positions 0 and 3.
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
  HsnTableModel model;
  model.replace(HsnTable(rows));
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
    SCOPED_TRACE(cases[i].name);
    // Every column of a row gets the same background.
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
  // Each row's row_number is the count pushed before it, so they run 0 to 6 in case order.
  for (const Case& c : cases) rows.push_back(row("0401", c.stored, "", rows.size()));
  HsnTableModel model;
  model.replace(HsnTable(rows));
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(model.index(i, 1).data().toString(), QString::fromUtf8(cases[i].shown));
    // Capitalising is for display only: the table keeps the description as stored.
    EXPECT_EQ(model.table()[static_cast<std::size_t>(i)].description, cases[i].stored);
  }
}

TEST(HsnTableModel, OffersALargeTableInBatches) {
  std::vector<HsnRow> rows;
  for (std::size_t i = 0; i < 5; ++i) rows.push_back(row("0401", "x", "", i));
  // The second argument is the batch size: with 2, the model offers 2, then 4, then the last 5
  // rows.
  HsnTableModel model(nullptr, 2);
  model.replace(HsnTable(rows));
  // Each pass checks the count, then fetches; the last batch holds one row, and canFetchMore turns
  // false once all 5 are offered.
  const int expected_counts[] = {2, 4, 5};
  for (int expected : expected_counts) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(model.rowCount(), expected);
    EXPECT_EQ(model.canFetchMore(QModelIndex()), expected < 5);
    model.fetchMore(QModelIndex());
  }
  EXPECT_EQ(model.rowCount(), 5);
  // The last row fetched is still striped by its row_number, 4.
  EXPECT_EQ(model.index(4, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(EVEN_ROW_COLOUR));
  // A new table starts again with one batch.
  model.replace(HsnTable(rows));
  EXPECT_EQ(model.rowCount(), 2);
}

TEST(HsnTableModel, ScrollingToTheEndOfTheListBringsTheNextBatch) {
  std::vector<HsnRow> rows;
  for (std::size_t i = 0; i < 1000; ++i) rows.push_back(row("0401", "x", "", i));
  HsnTableModel model(nullptr, 100);
  model.replace(HsnTable(rows));
  QTreeView view;
  view.setUniformRowHeights(true);
  view.setModel(&model);
  view.resize(300, 200);
  view.show();
  QApplication::processEvents();
  const int before = model.rowCount();
  // With batches of 100 in a 200-pixel view, only part of the 1000 rows is offered before
  // scrolling.
  ASSERT_LT(before, 1000);
  // Scrolling to the end makes the view ask the model for more rows.
  view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
  EXPECT_GT(model.rowCount(), before);
}

TEST(HsnTableModel, DetachShowsNothing) {
  HsnTableModel model;
  model.replace(HsnTable({row("0401", "live horses", "18%", 0)}));
  // After detach the model offers no rows, so an index at row 0 carries no data.
  model.detach();
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_FALSE(model.index(0, 0).data().isValid());
}

// A catalogue with a heading, a subheading and items, as the official list has them.
HsnTable horses() {
  // Headings have 4 digits, subheadings 6 and items 8; 01019010 has no subheading 010190 in the
  // list, which the tooltip cases use.
  return HsnTable::numbered(
      {row("0101", "live horses, asses, mules and hinnies - horses:", "", 0),
       row("010121", "pure-bred breeding animals", "", 0), row("010129", "other", "", 0),
       row("01012910", "horses for polo", "", 0), row("01012990", "other", "", 0),
       row("01019010", "asses", "", 0), row("0102", "live bovine animals", "", 0)});
}

TEST(ChainTooltip, ShowsTheParentChainHeadingFirstIndented) {
  const HsnTable catalogue = horses();
  const ParentIndex parents(catalogue);
  struct Case {
    const char* proves;
    std::size_t row;
    const char* tooltip;
  };
  // A row's chain is its code's shorter prefixes found in the catalogue, heading first, each level
  // indented two spaces more than the one above it, with descriptions capitalised.
  const Case cases[] = {
      {"an item under a subheading under a heading", 4,
       "0101  Live horses, asses, mules and hinnies - horses:\n"
       "  010129  Other\n"
       "    01012990  Other"},
      {"a missing subheading is skipped", 5,
       "0101  Live horses, asses, mules and hinnies - horses:\n  01019010  Asses"},
      {"a heading shows alone", 6, "0102  Live bovine animals"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proves);
    EXPECT_EQ(chain_tooltip(catalogue, parents, catalogue[c.row]), QString::fromUtf8(c.tooltip));
  }
  // A row that does not belong to the catalogue (one replaced since) shows alone.
  EXPECT_EQ(chain_tooltip(catalogue, parents, row("01012990", "other", "", 3)), "01012990  Other");
  EXPECT_EQ(chain_tooltip(catalogue, parents, row("01012990", "other", "", 99)), "01012990  Other");
}

TEST(HsnTableModel, OffersTheChainAsTheTooltipOfTheCodeAndDescription) {
  const HsnTable catalogue = horses();
  const ParentIndex parents(catalogue);
  HsnTableModel model;
  model.set_catalogue(&catalogue, &parents);
  // The model shows one catalogue row; its chain comes from the catalogue given to set_catalogue,
  // not from the one-row table shown.
  model.replace(HsnTable({catalogue[3]}));
  const QString chain =
      "0101  Live horses, asses, mules and hinnies - horses:\n"
      "  010129  Other\n"
      "    01012910  Horses for polo";
  EXPECT_EQ(model.index(0, 0).data(Qt::ToolTipRole).toString(), chain);
  EXPECT_EQ(model.index(0, 1).data(Qt::ToolTipRole).toString(), chain);
  // The rate column has no tooltip.
  EXPECT_FALSE(model.index(0, 2).data(Qt::ToolTipRole).isValid());
  // Without a catalogue the tooltip still shows the row, with its full description.
  model.set_catalogue(nullptr, nullptr);
  EXPECT_EQ(model.index(0, 1).data(Qt::ToolTipRole).toString(), "01012910  Horses for polo");
}

TEST(ToDisplaySpans, MapsUtf8OffsetsToTheShownText) {
  struct Case {
    const char* proves;
    const char* stored;
    std::vector<MatchSpan> spans;
    QList<DisplaySpan> shown;
  };
  // Spans are UTF-8 byte ranges of the stored text and come out as start and length in UTF-16
  // units of the capitalised text. In "café crème" the word "crème" is bytes 6 to 12, but "café "
  // is 5 units, so the span becomes {5, 5}.
  const Case cases[] = {
      {"ASCII offsets stay", "milk and milk", {{0, 4}, {9, 13}}, {{0, 4}, {9, 4}}},
      {"two-byte characters count once", "caf\u00E9 cr\u00E8me", {{6, 12}}, {{5, 5}}},
      {"three-byte characters count once",
       "\u0920\u0902\u0921\u093E \u092A\u093E\u0928\u0940",
       {{13, 25}},
       {{5, 4}}},
      {"four-byte characters count twice", "\U0001D11E music", {{5, 10}}, {{3, 5}}},
      {"a first character that grows in title case shifts the rest",
       "\u00DFtraße milk",
       {{0, 2}, {9, 13}},
       {{0, 2}, {8, 4}}},
      {"empty spans are dropped", "milk", {{2, 2}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proves);
    // Spans are mapped onto the same capitalize output that the model shows.
    const QString shown = QString::fromStdString(capitalize(c.stored));
    EXPECT_EQ(to_display_spans(c.stored, shown, c.spans), c.shown);
  }
}

TEST(HsnTableModel, MarksWhatTheLastSearchMatched) {
  HsnTableModel model;
  const HsnTable rows({row("0401", "milk and cream", "5%", 0), row("8471", "computers", "", 1),
                       row("0402", "caf\u00E9 cr\u00E8me", "", 2)});
  auto spans = [&](int r, int column) {
    return model.index(r, column).data(MATCH_SPANS_ROLE).value<QList<DisplaySpan>>();
  };
  // "04" marks the start of a code and "cr[eè]a?m" marks "cream" (5 units) or "crèm" (4 units,
  // since "a" is optional).
  model.replace(rows, std::make_shared<CompiledQuery>(SearchKind::predictive, "04|cr[e\u00E8]a?m",
                                                      PREDICTIVE_LIMIT));
  EXPECT_EQ(spans(0, 0), (QList<DisplaySpan>{{0, 2}}));
  EXPECT_EQ(spans(0, 1), (QList<DisplaySpan>{{9, 5}}));
  // A searched row with no match gives an empty list; only rows shown without a query give no
  // value at all.
  EXPECT_EQ(spans(1, 0), QList<DisplaySpan>{});
  EXPECT_EQ(spans(2, 1), (QList<DisplaySpan>{{5, 4}}));
  EXPECT_FALSE(model.index(0, 2).data(MATCH_SPANS_ROLE).isValid()) << "rates are not searched";
  // Rows shown without a finder carry no marks.
  model.replace(rows);
  EXPECT_FALSE(model.index(0, 0).data(MATCH_SPANS_ROLE).isValid());
}

TEST(MarkRow, GivesTheShownSpansOrSaysTheMarksAreMissing) {
  const HsnRow milk = row("0401", "\u00DFmilk and milk", "", 0);
  const CompiledQuery exact(SearchKind::exact, "milk", NO_LIMIT);
  // "ß" shows as "Ss": the marks count in the shown text.
  EXPECT_EQ(mark_row(exact, milk), (RowMarks{{}, {{11, 4}}, false}));
  // A row the query cannot take (its text is not UTF-8) is not marked, and says so.
  const std::string broken = "milk \xFF";
  // The byte 0xFF is not valid UTF-8.
  const RowMarks cut = mark_row(exact, HsnRow{"0401", broken, "", 0});
  EXPECT_TRUE(cut.cut_short);
  EXPECT_TRUE(cut.code.isEmpty() && cut.description.isEmpty());
  // Asked to stop, it stops.
  std::stop_source stop;
  stop.request_stop();
  // A token whose stop was already requested makes mark_row throw SearchCancelled, not return
  // partial marks.
  EXPECT_THROW(mark_row(exact, milk, stop.get_token()), SearchCancelled);
}

TEST(HsnTableModel, WorksOutEachRowsMarksOnceAndAsksForThemWhenAnswered) {
  const HsnTable rows({row("0401", "milk", "", 0), row("0402", "milk and cream", "", 1),
                       row("0403", "toned milk", "", 2)});
  const auto query = std::make_shared<CompiledQuery>(SearchKind::exact, "milk", NO_LIMIT);
  HsnTableModel model;
  std::vector<std::vector<int>> asked;
  // Called with the model's current shown value and the positions whose marks are missing, so the
  // caller can work them out elsewhere.
  model.marks_wanted = [&](std::uint64_t shown, std::vector<int> positions) {
    EXPECT_EQ(shown, model.shown());
    asked.push_back(std::move(positions));
  };
  // The first row's marks come with the rows; the others are asked for, once, after the paint.
  model.replace(rows, query, {mark_row(*query, rows[0])});
  auto spans = [&](int r) {
    return model.index(r, 1).data(MATCH_SPANS_ROLE).value<QList<DisplaySpan>>();
  };
  EXPECT_EQ(spans(0), (QList<DisplaySpan>{{0, 4}}));
  // Reading missing marks repeatedly gives empty lists and gathers the positions, but calls
  // marks_wanted only once events are processed.
  for (int paint = 0; paint < 3; ++paint) {
    EXPECT_EQ(spans(1), QList<DisplaySpan>{});
    EXPECT_EQ(spans(2), QList<DisplaySpan>{});
  }
  EXPECT_TRUE(asked.empty()) << "asked once the paint is over";
  QCoreApplication::processEvents();
  // Rows 1 and 2 are asked for together, in one call.
  ASSERT_EQ(asked, (std::vector<std::vector<int>>{{1, 2}}));
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  // Marks added under the current shown value are stored and announced with one dataChanged;
  // "toned milk" puts "milk" at {6, 4}.
  model.add_marks(model.shown(), {2}, {mark_row(*query, rows[2])});
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(spans(2), (QList<DisplaySpan>{{6, 4}}));
  // A row asked for whose work was dropped is asked for again.
  model.forget_wanted_marks();
  EXPECT_EQ(spans(1), QList<DisplaySpan>{});
  QCoreApplication::processEvents();
  EXPECT_EQ(asked.back(), std::vector<int>{1});
  EXPECT_EQ(asked.size(), 2u);
}

TEST(HsnTableModel, MarksTheMatchesInTheTooltipsRowLine) {
  HsnTableModel model;
  const HsnTable catalogue({row("0401", "dairy", "", 0), row("040110", "milk and cream", "5%", 1)});
  const ParentIndex parents(catalogue);
  model.set_catalogue(&catalogue, &parents);
  model.replace(
      HsnTable({catalogue[1]}),
      std::make_shared<CompiledQuery>(SearchKind::predictive, "0401|cream", PREDICTIVE_LIMIT));
  const QString tooltip = model.index(0, 1).data(Qt::ToolTipRole).toString();
  ASSERT_EQ(tooltip, "0401  Dairy\n  040110  Milk and cream");
  const auto spans = model.index(0, 1).data(TOOLTIP_SPANS_ROLE).value<QList<DisplaySpan>>();
  // The row's own code and the word in its description; the parent's line is left unmarked.
  ASSERT_EQ(spans, (QList<DisplaySpan>{{14, 4}, {31, 5}}));
  EXPECT_EQ(tooltip.mid(14, 4), "0401");
  EXPECT_EQ(tooltip.mid(31, 5), "cream");
  // The code and description cells carry the same tooltip marks.
  EXPECT_EQ(model.index(0, 0).data(TOOLTIP_SPANS_ROLE), model.index(0, 1).data(TOOLTIP_SPANS_ROLE));
  EXPECT_FALSE(model.index(0, 2).data(TOOLTIP_SPANS_ROLE).isValid());
  model.replace(HsnTable({catalogue[1]}));
  EXPECT_FALSE(model.index(0, 1).data(TOOLTIP_SPANS_ROLE).isValid()) << "no search, no marks";
}

// Paints a list of marked rows and finds the highlight behind the matched word only.
TEST(MatchHighlightDelegate, PaintsTheHighlightBehindTheMatchedText) {
  HsnTableModel model;
  model.replace(HsnTable({row("0401", "cream and milk", "5%", 0), row("0402", "cheese", "", 1)}),
                std::make_shared<CompiledQuery>(SearchKind::exact, "milk", NO_LIMIT));
  QTreeView view;
  view.setModel(&model);
  view.setItemDelegate(new MatchHighlightDelegate(&view));
  view.setColumnWidth(0, 100);
  view.setColumnWidth(1, 400);
  view.resize(700, 200);
  view.show();
  QApplication::processEvents();
  const QImage image = view.viewport()->grab().toImage();
  // Counts the pixel columns of a cell in which the highlight colour appears at any height.
  auto highlighted_columns = [&](int r, int column) {
    const QRect cell = view.visualRect(model.index(r, column));
    int found = 0;
    // A column of pixels counts when the highlight shows anywhere in it, around the glyphs.
    for (int x = cell.left(); x <= cell.right(); ++x) {
      bool marked = false;
      for (int y = cell.top(); y <= cell.bottom() && !marked; ++y) {
        // The grabbed image is in device pixels, so logical coordinates are scaled by its pixel
        // ratio.
        const QPoint at = QPoint(x, y) * image.devicePixelRatio();
        marked = QColor(image.pixel(at)) == QColor(MATCH_HIGHLIGHT_COLOUR);
      }
      found += marked;
    }
    return found;
  };
  const int milk_width = QFontMetrics(view.font()).horizontalAdvance("milk");
  // More than half the word's width and at most one pixel more than it: the highlight covers about
  // "milk" and no more.
  EXPECT_GT(highlighted_columns(0, 1), milk_width / 2);
  EXPECT_LE(highlighted_columns(0, 1), milk_width + 1);
  // The code "0401" and the row "cheese" hold no match, so neither gets any highlight.
  EXPECT_EQ(highlighted_columns(0, 0), 0);
  EXPECT_EQ(highlighted_columns(1, 1), 0);
}

TEST(WrapLines, BreaksLongLinesAtSpacesKeepingTheirIndent) {
  struct Case {
    const char* proves;
    const char* text;
    int width;
    const char* wrapped;
  };
  // A wrapped part is indented four spaces past its line's own indent: 0 gives 4 and 2 gives 6. At
  // width 16, "0101  live" is 10 characters, and adding " horses" would make 17.
  const Case cases[] = {
      {"short lines stay", "0101  Horses\n  010129  Other", 40, "0101  Horses\n  010129  Other"},
      {"a long line breaks at spaces", "0101  live horses and asses", 16,
       "0101  live\n    horses and\n    asses"},
      {"a wrapped part is indented below its line", "  010129  other horses", 12,
       "  010129\n      other\n      horses"},
      {"a word longer than the width stays whole", "abcdefghij xy", 5, "abcdefghij\n    xy"},
      {"an empty text", "", 10, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proves);
    EXPECT_EQ(wrap_lines(c.text, c.width), c.wrapped);
  }
}

TEST(WrappedTooltip, KeepsTheTextAsItIs) {
  const QString text = "0101  <Horses> & asses\n  010129  Other";
  // The text is short enough to stay unwrapped, so the HTML round trip can be compared with the
  // text itself, whose "<", ">" and "&" must be escaped.
  ASSERT_EQ(wrap_lines(text, TOOLTIP_LINE_CHARS), text);
  QTextDocument document;
  document.setHtml(wrapped_tooltip(text));
  EXPECT_EQ(document.toPlainText(), text);
  // Qt must take the result as rich text, or the tooltip would show the markup.
  EXPECT_TRUE(Qt::mightBeRichText(wrapped_tooltip(text)));
}

TEST(WrappedTooltip, MarksTheGivenSpansAndKeepsTheText) {
  const QString text = "0401  Dairy\n  040110  Milk & cream";
  // 14 is where "040110" begins after "0401  Dairy\n  ", and 29 is "cream" after "040110  Milk &
  // ".
  const QString html = wrapped_tooltip(text, {{14, 4}, {29, 5}}, QColor("#fff1a8"));
  EXPECT_NE(html.indexOf("<span style=\"background-color: #fff1a8\">0401</span>"), -1)
      << html.toStdString();
  EXPECT_NE(html.indexOf("&amp; <span style=\"background-color: #fff1a8\">cream</span>"), -1)
      << html.toStdString();
  QTextDocument document;
  document.setHtml(html);
  EXPECT_EQ(document.toPlainText(), text);
  // The text is 34 units long, so a span starting at 40 is dropped and the result equals the
  // unmarked tooltip.
  EXPECT_EQ(wrapped_tooltip(text, {{40, 5}}, QColor("#fff1a8")), wrapped_tooltip(text))
      << "a span past the end is left out";
}

}  // namespace
}  // namespace tarivo
