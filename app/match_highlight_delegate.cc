#include "app/match_highlight_delegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QStringList>
#include <QTextLayout>
#include <QToolTip>
#include <algorithm>

#include "app/hsn_table_model.h"

namespace tarivo {

MatchHighlightDelegate::MatchHighlightDelegate(QObject* parent, const QColor& highlight)
    : QStyledItemDelegate(parent), highlight_(highlight) {}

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

  QRect text_rect = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, widget);
  // The margin the style keeps between the text and its rectangle.
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
  text_rect.adjust(margin, 0, -margin, 0);
  // One layout of the whole text gives every span's position; an elided text shows less than the
  // rectangle, the rest of it going to the ellipsis.
  QTextLayout layout(cell.text, cell.font, painter->device());
  layout.beginLayout();
  QTextLine line = layout.createLine();
  layout.endLayout();
  if (!line.isValid()) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }

  // The cell's background first, then the marks, then the style's own text over them, so the
  // text is laid out exactly as in an unmarked cell.
  style->drawPrimitive(QStyle::PE_PanelItemViewItem, &cell, painter, widget);
  const QFontMetrics metrics(cell.font);
  qreal visible = text_rect.width();
  if (line.naturalTextWidth() > visible) visible -= metrics.horizontalAdvance(QChar(0x2026));
  const int top = text_rect.top() + (text_rect.height() - metrics.height()) / 2;
  painter->save();
  painter->setClipRect(text_rect);
  for (const DisplaySpan& span : spans) {
    const qreal left = std::min(line.cursorToX(span.start), visible);
    const qreal right = std::min(line.cursorToX(span.start + span.length), visible);
    if (right <= left) continue;
    painter->fillRect(QRectF(text_rect.left() + left, top, right - left, metrics.height()),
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
    const QVariant marks = index.data(TOOLTIP_SPANS_ROLE);
    const QList<DisplaySpan> spans =
        marks.isValid() ? marks.value<QList<DisplaySpan>>() : QList<DisplaySpan>();
    QToolTip::showText(event->globalPos(), wrapped_tooltip(text, spans, highlight_), view,
                       option.rect);
  }
  return true;
}

QString wrap_lines(const QString& text, int width) {
  QStringList wrapped;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    int at = 0;
    while (at < line.size() && line[at] == QLatin1Char(' ')) ++at;
    const QString continuation(at + TOOLTIP_CONTINUATION_INDENT, QLatin1Char(' '));
    QString current = line.left(at);
    const qsizetype start = current.size();
    // Each word joins the line with the spaces that stood before it, or starts the next line.
    while (at < line.size()) {
      const int gap_start = at;
      while (at < line.size() && line[at] == QLatin1Char(' ')) ++at;
      const int word_start = at;
      while (at < line.size() && line[at] != QLatin1Char(' ')) ++at;
      const QString gap = line.mid(gap_start, word_start - gap_start);
      const QString word = line.mid(word_start, at - word_start);
      if (current.size() > start && current.size() + gap.size() + word.size() > width) {
        wrapped << current;
        current = continuation + word;
      } else {
        current += gap + word;
      }
    }
    wrapped << current;
  }
  return wrapped.join(QLatin1Char('\n'));
}

QString wrapped_tooltip(const QString& text, const QList<DisplaySpan>& marks, const QColor& mark) {
  // The marks' ends go into the text as two private-use characters, which wrapping moves along
  // with their words and escaping leaves alone, and become the mark's tags at the end.
  const QChar open(0xE000);
  const QChar close(0xE001);
  QString marked = text;
  for (auto span = marks.rbegin(); span != marks.rend(); ++span) {
    if (span->start < 0 || span->length <= 0 || span->start + span->length > text.size()) continue;
    marked.insert(span->start + span->length, close);
    marked.insert(span->start, open);
  }
  // Qt wraps a rich-text tooltip to half or a quarter of eighty characters when it is short,
  // which would break every line of a chain; preformatted lines, wrapped here, keep their shape.
  QString html = wrap_lines(marked, TOOLTIP_LINE_CHARS).toHtmlEscaped();
  html.replace(open, QStringLiteral("<span style=\"background-color: %1\">").arg(mark.name()));
  html.replace(close, QStringLiteral("</span>"));
  return QStringLiteral("<p style=\"white-space: pre; margin: 0\">") + html +
         QStringLiteral("</p>");
}

}  // namespace tarivo
