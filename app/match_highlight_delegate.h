// Paints the result list's cells with the parts that matched the last search marked, and shows a
// cell's tooltip wrapped to a readable width.
#pragma once

#include <QColor>
#include <QString>
#include <QStyledItemDelegate>

#include "app/hsn_table_model.h"

namespace tarivo {

// The soft background behind a matched part of a cell; the text keeps its colour.
inline constexpr char MATCH_HIGHLIGHT_COLOUR[] = "#fff1a8";

// A delegate for a view of HsnTableModel. The view asks it to paint only the rows it shows; a
// cell whose MATCH_SPANS_ROLE holds spans gets MATCH_HIGHLIGHT_COLOUR behind those parts of its
// text (as far as the column shows them) and is otherwise painted as by QStyledItemDelegate. A
// selected cell is painted as usual, since its text colour is made for the selection's own. The
// text of Qt::ToolTipRole is shown by wrapped_tooltip, so that it keeps its line breaks and
// leading spaces and a long line wraps instead of running off the screen, with the spans of
// TOOLTIP_SPANS_ROLE marked in the highlight colour.
class MatchHighlightDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  // Marks matches in `highlight`; MATCH_HIGHLIGHT_COLOUR suits a light list.
  explicit MatchHighlightDelegate(QObject* parent = nullptr,
                                  const QColor& highlight = QColor(MATCH_HIGHLIGHT_COLOUR));

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

 private:
  QColor highlight_;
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
