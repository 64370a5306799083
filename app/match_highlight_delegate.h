// Paints the result list's cells with the parts that matched the last search marked, and shows a
// cell's tooltip wrapped to a readable width.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStyledItemDelegate>

#include "app/hsn_table_model.h"

namespace tarivo {

// The soft background behind a matched part of a cell; the text keeps its colour.
inline constexpr char MATCH_HIGHLIGHT_COLOUR[] = "#fff1a8";

// The least room, in pixels, between the tallest glyphs of any script and a row's top and bottom.
inline constexpr int ROW_INK_PADDING = 1;

// A delegate for a view of HsnTableModel. The view asks it to paint only the rows it shows. It
// draws each cell's text itself, every cell of a row on one baseline, so that a description in
// Devanagari or Tamil (drawn from a fallback font) sits centred beside the Latin code, and it makes
// rows tall enough for those scripts' tallest glyphs (ROW_INK_PADDING). A cell whose
// MATCH_SPANS_ROLE holds spans gets MATCH_HIGHLIGHT_COLOUR behind those parts of its text (as far
// as the column shows them), drawn from the same layout as the text; a selected cell, a bar under
// those parts in its text's colour, which is chosen to read on the selection the style draws. The
// text of Qt::ToolTipRole is shown by wrapped_tooltip, so that it keeps its line breaks and leading
// spaces and a long line wraps instead of running off the screen, with the spans of
// TOOLTIP_SPANS_ROLE marked in the highlight colour.
class MatchHighlightDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  // Marks matches in `highlight`; MATCH_HIGHLIGHT_COLOUR suits a light list.
  explicit MatchHighlightDelegate(QObject* parent = nullptr,
                                  const QColor& highlight = QColor(MATCH_HIGHLIGHT_COLOUR));

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

  // The y of the baseline every cell text in `rect` (a row's height) stands on, in `font`.
  qreal baseline_in(const QRect& rect, const QFont& font) const;

 private:
  // The list font's ascent and descent, and how far the tallest glyphs of the scripts the list
  // shows reach above and below the baseline.
  struct CellLine {
    qreal ascent = 0;
    qreal descent = 0;
    qreal up = 0;
    qreal down = 0;
  };
  CellLine cell_line(const QFont& font) const;

  QColor highlight_;
  // The last font measured, and its line, since every cell of the list shares one font.
  mutable bool line_measured_ = false;
  mutable QFont line_font_;
  mutable CellLine line_;
};

// The widest tooltip line, in characters, and how much deeper than its line a wrapped part of it
// is indented.
inline constexpr int TOOLTIP_LINE_CHARS = 100;
inline constexpr int TOOLTIP_CONTINUATION_INDENT = 4;

// Returns `text` with every line longer than `width` characters broken at spaces, each part after
// the first indented TOOLTIP_CONTINUATION_INDENT spaces deeper than the line. A word longer than
// `width` stays whole.   wrap_lines("  ab cd", 5) == "  ab\n      cd"
QString wrap_lines(const QString& text, int width);

// Returns `text` as rich text for a tooltip: its lines wrapped by wrap_lines to
// TOOLTIP_LINE_CHARS, shown as they are, line breaks and spaces kept, and the parts `marks` names
// (in order, not overlapping, counted in `text`) on a background of `mark`.
//   wrapped_tooltip("a <b>\n  c") == "<p style=...>a &lt;b&gt;\n  c</p>"
//   wrapped_tooltip("milk", {{0, 4}}, QColor("#fff1a8"))
//       == "<p style=...><span style=\"background-color: #fff1a8\">milk</span></p>"
QString wrapped_tooltip(const QString& text, const QList<DisplaySpan>& marks = {},
                        const QColor& mark = QColor());

}  // namespace tarivo
