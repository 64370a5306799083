#include "app/match_highlight_delegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>

#include "app/hsn_table_model.h"

namespace tarivo {

MatchHighlightDelegate::MatchHighlightDelegate(QObject* parent)
    : QStyledItemDelegate(parent), highlight_(MATCH_HIGHLIGHT_COLOUR) {}

void MatchHighlightDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
  const QVariant marks = index.data(MATCH_SPANS_ROLE);
  const QList<DisplaySpan> spans =
      marks.isValid() ? marks.value<QList<DisplaySpan>>() : QList<DisplaySpan>();
  if (spans.isEmpty() || (option.state & QStyle::State_Selected)) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  QStyleOptionViewItem cell = option;
  initStyleOption(&cell, index);
  const QWidget* widget = cell.widget;
  const QStyle* style = widget != nullptr ? widget->style() : QApplication::style();

  // The cell's background first, then the marks, then the style's own text over them, so the
  // text is laid out exactly as in an unmarked cell.
  style->drawPrimitive(QStyle::PE_PanelItemViewItem, &cell, painter, widget);
  QRect text_rect = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, widget);
  // The margin the style keeps between the text and its rectangle.
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
  text_rect.adjust(margin, 0, -margin, 0);
  const QFontMetrics metrics(cell.font);
  const QString shown = metrics.elidedText(cell.text, cell.textElideMode, text_rect.width());
  // An elided text ends in one ellipsis character that stands for the rest.
  const int visible = shown == cell.text ? static_cast<int>(shown.size())
                                         : std::max(0, static_cast<int>(shown.size()) - 1);
  const int top = text_rect.top() + (text_rect.height() - metrics.height()) / 2;
  painter->save();
  painter->setClipRect(text_rect);
  for (const DisplaySpan& span : spans) {
    const int start = std::min(span.start, visible);
    const int end = std::min(span.start + span.length, visible);
    if (end <= start) continue;
    const int left = metrics.horizontalAdvance(shown.left(start));
    const int right = metrics.horizontalAdvance(shown.left(end));
    painter->fillRect(QRect(text_rect.left() + left, top, right - left, metrics.height()),
                      highlight_);
  }
  painter->restore();

  cell.backgroundBrush = Qt::NoBrush;
  cell.state &= ~QStyle::State_MouseOver;
  style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
}

bool MatchHighlightDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                       const QStyleOptionViewItem& option,
                                       const QModelIndex& index) {
  if (event == nullptr || view == nullptr || event->type() != QEvent::ToolTip) {
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  }
  const QString text = index.data(Qt::ToolTipRole).toString();
  if (text.isEmpty()) {
    QToolTip::hideText();
  } else {
    QToolTip::showText(event->globalPos(), wrapped_tooltip(text), view, option.rect);
  }
  return true;
}

QString wrapped_tooltip(const QString& text) {
  return QStringLiteral("<p style=\"white-space: pre-wrap; margin: 0\">") + text.toHtmlEscaped() +
         QStringLiteral("</p>");
}

}  // namespace tarivo
