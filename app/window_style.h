// The window's look: its colours on a light desktop and on a dark one, its background and style
// sheet, its fonts, the list's column widths, the least heights of the list and the detail box, and
// the spacing of the control band; its size and place at start, and its icon.
#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QMargins>
#include <QRect>
#include <QSize>
#include <QString>
#include <array>

#include "app/hsn_table_model.h"
#include "app/match_highlight_delegate.h"

class QPalette;
class QPlainTextEdit;
class QTreeView;
class QWidget;

namespace tarivo {

// The window's font family; where it is missing, the platform's sans-serif face stands in.
inline constexpr char FONT_FAMILY[] = "Segoe UI";
// The point sizes of the caption, the search field and the detail box.
inline constexpr int CAPTION_POINT_SIZE = 16;
inline constexpr int QUERY_POINT_SIZE = 11;
inline constexpr int DETAIL_POINT_SIZE = 10;

// The list's column widths in pixels; the description column also takes the width left over.
inline constexpr std::array<int, 3> COLUMN_WIDTHS{100, 800, 100};
inline constexpr int DESCRIPTION_COLUMN = 1;
// The detail box prefers 6 lines and gives height up before the list does, down to 3 lines; the
// list never shows fewer than 8 rows.
inline constexpr int DETAIL_HEIGHT_LINES = 6;
inline constexpr int DETAIL_MIN_LINES = 3;
inline constexpr int LIST_MIN_ROWS = 8;

// The control band's horizontal spacing in pixels: before the upload button; between it and the
// search label; between the label and the field; around the strict box; beside export and copy.
inline constexpr int CONTROLS_EDGE_SPACING = 8;
inline constexpr int CONTROLS_GROUP_SPACING = 20;
inline constexpr int LABEL_SPACING = 4;
inline constexpr int STRICT_SPACING = 10;
inline constexpr int BUTTON_SPACING = 5;

// Every colour of the window's look. The defaults are the light look: dark texts on light bands.
struct WindowColours {
  QColor window{"#f8fafb"};
  QColor header{"#eaf3f8"};
  QColor caption{"#064a7a"};
  QColor status{"#333333"};
  QColor button{"#e7eef8"};
  QColor button_hover{"#dce7f5"};
  QColor button_pressed{"#cbdaee"};
  QColor button_border{"#b7c6d9"};
  // The background of the search field, the list and the detail box, and their borders.
  QColor field{"#ffffff"};
  QColor query_border{"#8a8f94"};
  QColor frame_border{"#c2c7cc"};
  // The frame of the control that has the focus, and of a search field holding an invalid pattern.
  QColor focus{"#2a7ab8"};
  QColor invalid{"#d32f2f"};
  // The list's stripes and the mark behind a match.
  QColor odd_row{ODD_ROW_COLOUR};
  QColor even_row{EVEN_ROW_COLOUR};
  QColor match{MATCH_HIGHLIGHT_COLOUR};
  // The background of a selected row; invalid to keep the palette's, which is readable.
  QColor selection;
};

// WCAG's contrast ratio of two colours, from 1 (the same) to 21 (black on white).
//   contrast_ratio(Qt::black, Qt::white) == 21
double contrast_ratio(const QColor& a, const QColor& b);

// Whether `palette` is a dark colour scheme's: its window colour is darker than mid-grey.
//   is_dark(QPalette(QColor("#222020"))) == true
bool is_dark(const QPalette& palette);

// Returns the colours of the window's look under `palette`: the light look (WindowColours{}) for a
// light palette, whatever its colours; for a dark one a dark variant made from the palette's own
// window, base, button and highlight colours, in which every text keeps a contrast of 4.5:1 or
// more.
WindowColours window_colours(const QPalette& palette);

// Returns the window's style sheet in `colours`.
QString window_style_sheet(const WindowColours& colours);

// Returns the window's font at `point_size`, bold or not.   ui_font(16, true)
QFont ui_font(int point_size, bool bold = false);

// Gives `root` the background colour of `colours` and the style sheet that colours its bands and
// controls by object name, frames the control that has the focus, and frames the search field red
// while its "invalid" property is true. Dialogs keep the system's look.
//   apply_window_style(root, window_colours(root->palette()));
void apply_window_style(QWidget* root, const WindowColours& colours);

// Gives the result list its look, once it has its model: no tree decoration, rows of one height,
// the vertical scroll bar always shown and the horizontal one when it can scroll, COLUMN_WIDTHS
// with the description taking the spare width, and room for at least LIST_MIN_ROWS rows. Selected
// rows take colours.selection where it is valid.
void apply_list_style(QTreeView* tree, const WindowColours& colours);

// Gives the detail box its font and a height of DETAIL_HEIGHT_LINES lines that shrinks to
// DETAIL_MIN_LINES on a short window.
void apply_detail_style(QPlainTextEdit* detail);

// The window's size at start where the screen has room for it.
inline constexpr QSize WINDOW_SIZE{1100, 720};

// Returns the window's size at start on a screen whose free area is `available`: WINDOW_SIZE,
// shrunk in each direction to what the screen has.
//   initial_window_size(QSize(1024, 570)) == QSize(1024, 570)
QSize initial_window_size(QSize available);

// Returns the window's first geometry (its inside, without the frame) on a screen whose free area
// (panels left out) is `available`, for a window manager that adds `frame` around it: the size of
// initial_window_size with the frame counted, the frame centred in the free area.
//   initial_window_geometry(QRect(0, 0, 1024, 600), QMargins(1, 22, 1, 1))
//       == QRect(1, 22, 1022, 577)
QRect initial_window_geometry(const QRect& available, const QMargins& frame);

// The sizes, in pixels, of the icon images the program carries.
inline constexpr int APP_ICON_SIZES[] = {48, 128, 256};

// Returns the program's icon with an image of every size in APP_ICON_SIZES, so that a title bar or
// a task bar, on a scaled screen too, is drawn from an image at least as large as it needs.
QIcon app_icon();

}  // namespace tarivo
