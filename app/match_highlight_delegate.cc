#include "app/match_highlight_delegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHelpEvent>
#include <QPainter>
#include <QRawFont>
#include <QStringList>
#include <QTextLayout>
#include <QTextOption>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "app/hsn_table_model.h"
#include "app/selection_colours.h"

namespace tarivo {

MatchHighlightDelegate::MatchHighlightDelegate(QObject* parent, const QColor& highlight)
    : QStyledItemDelegate(parent), highlight_(highlight) {}

namespace {

// Text that reaches far above and below the baseline in each script the list shows: Latin accents
// and descenders, Devanagari's marks over the headline (a reph over a long i) and under it (a u
// sign hangs lowest under the tail of ha, as in "hua"), Tamil's vowel signs.
constexpr char TALL_SAMPLE[] = "ÁÉ|(gjpqy) कीर्ति हृदय हुआ ग्रंथ दूध கிரீம் பூ";

// How far the ink of a line reaches above and below its baseline, whichever font (the list's own
// or a fallback for another script) draws its glyphs.
struct LineExtent {
  qreal up = 0;
  qreal down = 0;
};

LineExtent tallest_line(const QFont& font) {
  LineExtent extent;
  QTextLayout layout(QString::fromUtf8(TALL_SAMPLE), font);
  layout.beginLayout();
  const QTextLine line = layout.createLine();
  layout.endLayout();
  if (!line.isValid()) {
    const QFontMetricsF metrics(font);
    return {metrics.ascent(), metrics.descent()};
  }
  const qreal baseline = line.y() + line.ascent();
  for (const QGlyphRun& run : layout.glyphRuns()) {
    const QRawFont raw = run.rawFont();
    const QList<quint32> glyphs = run.glyphIndexes();
    const QList<QPointF> positions = run.positions();
    for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i) {
      const QRectF ink = raw.boundingRect(glyphs[i]).translated(positions[i]);
      if (ink.isEmpty()) continue;
      extent.up = std::max(extent.up, baseline - ink.top());
      extent.down = std::max(extent.down, ink.bottom() - baseline);
    }
  }
  return extent;
}

}  // namespace

MatchHighlightDelegate::CellLine MatchHighlightDelegate::cell_line(const QFont& font) const {
  if (!line_measured_ || !(font == line_font_)) {
    line_measured_ = true;
    const QFontMetricsF metrics(font);
    const LineExtent tallest = tallest_line(font);
    line_font_ = font;
    line_.ascent = metrics.ascent();
    line_.descent = metrics.descent();
    line_.up = tallest.up;
    line_.down = tallest.down;
  }
  return line_;
}

qreal MatchHighlightDelegate::baseline_in(const QRect& rect, const QFont& font) const {
  // Every cell of a row stands on one baseline, placed so that the band the tallest glyphs of any
  // script need is centred: a Devanagari description (whose fallback font has its own ascent, with
  // marks rising above it) stands on the same line as the Latin code beside it, and both come out
  // in the middle of the row.
  const CellLine line = cell_line(font);
  return rect.top() + (rect.height() - (line.up + line.down)) / 2 + line.up;
}

QSize MatchHighlightDelegate::sizeHint(const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  // The rows are of one height, taken from any row, so each holds the tallest glyphs of any
  // script with ROW_INK_PADDING to spare above and below.
  const CellLine line = cell_line(option.font);
  const int band = static_cast<int>(std::ceil(line.up + line.down));
  size.setHeight(std::max(size.height(), band + 2 * ROW_INK_PADDING));
  return size;
}

void MatchHighlightDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
  QStyleOptionViewItem cell = option;
  initStyleOption(&cell, index);
  if (!(cell.features & QStyleOptionViewItem::HasDisplay) || cell.text.isEmpty()) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  const QWidget* widget = cell.widget;
  const QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
  const QString text = cell.text;
  const bool selected = (cell.state & QStyle::State_Selected) != 0;

  QRect text_rect = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, widget);
  // The margin the style keeps between the text and its rectangle.
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
  text_rect.adjust(margin, 0, -margin, 0);
  // The text shown, cut with "…" where the column is too narrow; the cut keeps the text's start,
  // so a span's positions hold in it up to the ellipsis.
  const QString shown =
      QFontMetrics(cell.font).elidedText(text, cell.textElideMode, text_rect.width());
  const qsizetype kept = shown == text ? text.size() : shown.size() - 1;
  QTextLayout layout(shown, cell.font);
  QTextOption text_option;
  text_option.setWrapMode(QTextOption::NoWrap);
  text_option.setTextDirection(cell.direction);
  layout.setTextOption(text_option);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  layout.endLayout();
  if (!line.isValid()) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }

  // The style paints the cell without its text (background, selection, focus frame); the marks
  // and the text follow, drawn from the one layout so that each mark lies under its glyphs.
  QStyleOptionViewItem frame = cell;
  frame.text.clear();
  frame.state &= ~QStyle::State_MouseOver;
  style->drawControl(QStyle::CE_ItemViewItem, &frame, painter, widget);

  const CellLine metrics = cell_line(cell.font);
  const qreal baseline = baseline_in(text_rect, cell.font);
  const QRect aligned = QStyle::alignedRect(
      cell.direction, cell.displayAlignment,
      QSize(static_cast<int>(std::ceil(line.naturalTextWidth())), text_rect.height()), text_rect);
  const QPointF origin(aligned.left(), baseline - line.ascent());
  painter->save();
  painter->setClipRect(cell.rect);

  const QVariant marks = index.data(MATCH_SPANS_ROLE);
  const QList<DisplaySpan> spans =
      marks.isValid() ? marks.value<QList<DisplaySpan>>() : QList<DisplaySpan>();
  QPalette::ColorGroup group = QPalette::Normal;
  if (!(cell.state & QStyle::State_Enabled)) {
    group = QPalette::Disabled;
  } else if (!(cell.state & QStyle::State_Active)) {
    group = QPalette::Inactive;
  }
  const QColor text_colour =
      selected ? selected_text_colour(cell.palette, group, drawn_selection(style, cell, widget))
               : cell.palette.color(group, QPalette::Text);
  // A mark covers the list font's line and any taller glyphs of another script. On a selected
  // row, whose text colour is made for the selection's own, it is a bar in that colour under
  // the matched part instead.
  qreal top = baseline - std::max(metrics.ascent, metrics.up);
  const qreal bottom = baseline + std::max(metrics.descent, metrics.down);
  if (selected) top = bottom - std::max<qreal>(2, (metrics.ascent + metrics.descent) / 10);
  const QColor mark_colour = selected ? text_colour : highlight_;
  for (const DisplaySpan& span : spans) {
    const qsizetype start = std::min<qsizetype>(span.start, kept);
    const qsizetype end = std::min<qsizetype>(span.start + span.length, kept);
    if (end <= start) continue;
    const qreal left = line.cursorToX(static_cast<int>(start));
    const qreal right = line.cursorToX(static_cast<int>(end));
    painter->fillRect(
        QRectF(origin.x() + std::min(left, right), top, std::abs(right - left), bottom - top),
        mark_colour);
  }
  painter->setPen(text_colour);
  layout.draw(painter, origin);
  painter->restore();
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
