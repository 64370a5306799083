// Paints the result list's cells with the parts that matched the last search marked, and shows a
// cell's tooltip wrapped to a readable width.
#pragma once

#include <QStyledItemDelegate>

namespace tarivo {

// The soft background behind a matched part of a cell; the text keeps its colour.
inline constexpr char MATCH_HIGHLIGHT_COLOUR[] = "#fff1a8";

// A delegate for a view of HsnTableModel. The view asks it to paint only the rows it shows; a
// cell whose MATCH_SPANS_ROLE holds spans gets MATCH_HIGHLIGHT_COLOUR behind those parts of its
// text (as far as the column shows them) and is otherwise painted as by QStyledItemDelegate. A
// selected cell is painted as usual, since its text colour is made for the selection's own. The
// text of Qt::ToolTipRole is shown as plain text that keeps its line breaks and leading spaces and
// wraps a long line instead of running off the screen.
class MatchHighlightDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit MatchHighlightDelegate(QObject* parent = nullptr);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

 private:
  QColor highlight_;
};

// Returns `text` as rich text that shows it unchanged, line breaks and spaces kept, and lets a
// tooltip wrap its long lines.   wrapped_tooltip("a <b>\n  c") == "<p style=...>a &lt;b&gt;..."
QString wrapped_tooltip(const QString& text);

}  // namespace tarivo
