/*
 * Finds the colour a style really paints behind a selected cell by drawing an empty selected cell
 * into an image and reading its centre pixel, cached per style, palette, active state and height.
 * selected_text_colour keeps the palette's highlighted text where it reaches 4.5:1 on that colour,
 * otherwise whichever of it and the normal text contrasts more.
 */
#include "app/selection_colours.h"

#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <algorithm>
#include <map>
#include <tuple>

#include "app/window_style.h"

namespace tarivo {

QColor drawn_selection(const QStyle* style, const QStyleOptionViewItem& cell,
                       const QWidget* widget) {
  // The list's painting runs on the window's thread alone.
  using Key = std::tuple<const QStyle*, qint64, int, int>;
  static std::map<Key, QColor> drawn;
  // At least 8 pixels, so a zero-height cell still leaves a pixel to read.
  const int height = std::max(cell.rect.height(), 8);
  const Key key{style, cell.palette.cacheKey(), static_cast<int>(cell.state & QStyle::State_Active),
                height};
  if (const auto found = drawn.find(key); found != drawn.end()) return found->second;

  QStyleOptionViewItem empty = cell;
  empty.rect = QRect(0, 0, 48, height);
  empty.text.clear();
  empty.icon = {};
  empty.features &= ~QStyleOptionViewItem::HasDisplay;
  empty.state |= QStyle::State_Selected;
  // With no focus frame or hover tint, the centre pixel is the selection fill alone.
  empty.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
  QImage image(empty.rect.size(), QImage::Format_ARGB32_Premultiplied);
  // A translucent selection is read as blended over the list's base colour.
  image.fill(cell.palette.color(QPalette::Base));
  {
    QPainter painter(&image);
    style->drawControl(QStyle::CE_ItemViewItem, &empty, &painter, widget);
  }
  const QColor colour = image.pixelColor(empty.rect.center());
  drawn.emplace(key, colour);
  return colour;
}

QColor selected_text_colour(const QPalette& palette, QPalette::ColorGroup group,
                            const QColor& background) {
  const QColor highlighted = palette.color(group, QPalette::HighlightedText);
  if (contrast_ratio(highlighted, background) >= 4.5) return highlighted;
  const QColor text = palette.color(group, QPalette::Text);
  // On a tie the highlighted text is kept.
  return contrast_ratio(text, background) > contrast_ratio(highlighted, background) ? text
                                                                                    : highlighted;
}

}  // namespace tarivo
