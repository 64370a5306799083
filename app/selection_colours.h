// The colour for the text of a selected cell, chosen from what the style really draws behind it:
// most styles fill the selection with the palette's highlight, under its highlighted text, but
// Windows' own style (windowsvista) draws a pale blue of its theme and expects the normal text
// colour on it, and other styles may do the same.
#pragma once

#include <QColor>
#include <QPalette>

class QStyle;
class QStyleOptionViewItem;
class QWidget;

namespace tarivo {

// The colour `style` fills the selected cell `cell` of `widget` with, read from the pixels of the
// cell drawn empty; remembered for each style, palette and height.
QColor drawn_selection(const QStyle* style, const QStyleOptionViewItem& cell,
                       const QWidget* widget);

// The text colour for a selected cell in `group` of `palette` on `background`: the palette's
// highlighted text where it reads (4.5:1 or more), otherwise whichever of it and the normal text
// stands out more.
//   selected_text_colour(QPalette(Qt::white), QPalette::Active, QColor("#cce8ff"))
//       == the palette's text (black), since white on pale blue does not read
QColor selected_text_colour(const QPalette& palette, QPalette::ColorGroup group,
                            const QColor& background);

}  // namespace tarivo
