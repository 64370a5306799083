// The window's look: its background and style sheet, its fonts, the list's column widths, the
// least heights of the list and the detail box, and the spacing of the control band.
#pragma once

#include <QFont>
#include <array>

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

// Returns the window's font at `point_size`, bold or not.   ui_font(16, true)
QFont ui_font(int point_size, bool bold = false);

// Gives `root` the window's background colour and the style sheet that colours its bands and
// controls by object name, frames the control that has the focus, and frames the search field red
// while its "invalid" property is true. Dialogs keep the system's look.
void apply_window_style(QWidget* root);

// Gives the result list its look, once it has its model: no tree decoration, rows of one height,
// both scroll bars always shown, COLUMN_WIDTHS with the description taking the spare width, and
// room for at least LIST_MIN_ROWS rows.
void apply_list_style(QTreeView* tree);

// Gives the detail box its font and a height of DETAIL_HEIGHT_LINES lines that shrinks to
// DETAIL_MIN_LINES on a short window.
void apply_detail_style(QPlainTextEdit* detail);

}  // namespace tarivo
