#include "app/window_style.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QPalette>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QString>
#include <QTextDocument>
#include <QTreeView>
#include <QWidget>
#include <cstddef>

namespace tarivo {
namespace {

constexpr char WINDOW_BACKGROUND[] = "#f8fafb";

// Colours by object name; the band's buttons share one look, and dialogs keep the system's. The
// window's own background is set with its palette, since a style sheet on it would reach every
// child. A control that has the focus shows a blue frame, whose second pixel comes out of the
// padding so that the control keeps its size; a search field holding an invalid pattern shows a
// red one.
constexpr char STYLE_SHEET[] = R"(
#header { background: #eaf3f8; }
#caption { color: #064a7a; background: #eaf3f8; }
#status { color: #333; background: #eaf3f8; }
#controls { background: #f8fafb; }
#search_label, #strict { background: #f8fafb; }
#controls QPushButton {
  background: #e7eef8; border: 1px solid #b7c6d9; border-radius: 3px; padding: 4px 12px;
}
#controls QPushButton:hover { background: #dce7f5; }
#controls QPushButton:pressed { background: #cbdaee; }
#query { background: white; border: 1px solid #8a8f94; padding: 1px 2px; }
#tree, #detail { background: white; border: 1px solid #c2c7cc; padding: 1px; }
#strict { border: 1px solid transparent; border-radius: 3px; padding: 1px 3px; }

#controls QPushButton:focus { border: 2px solid #2a7ab8; padding: 3px 11px; }
#query:focus { border: 2px solid #2a7ab8; padding: 0px 1px; }
#tree:focus, #detail:focus { border: 2px solid #2a7ab8; padding: 0px; }
#strict:focus { border-color: #2a7ab8; }

#query[invalid="true"] { border: 2px solid #d32f2f; padding: 0px 1px; }
)";

}  // namespace

// "Segoe UI" is asked for by name; where it is missing the style hint makes the font system pick
// the platform's sans-serif face instead of an arbitrary one.
QFont ui_font(int point_size, bool bold) {
  QFont font(QString::fromLatin1(FONT_FAMILY), point_size, bold ? QFont::Bold : QFont::Normal);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

void apply_window_style(QWidget* root) {
  QPalette window_palette = root->palette();
  window_palette.setColor(QPalette::Window, QColor(WINDOW_BACKGROUND));
  root->setPalette(window_palette);
  root->setAutoFillBackground(true);
  root->setStyleSheet(QString::fromLatin1(STYLE_SHEET));
}

void apply_list_style(QTreeView* tree) {
  tree->setRootIsDecorated(false);
  tree->setItemsExpandable(false);
  tree->setUniformRowHeights(true);
  tree->setAllColumnsShowFocus(true);
  tree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The description takes the width left over, since long descriptions are what get cut off; the
  // code and the rate keep their widths.
  tree->header()->setStretchLastSection(false);
  tree->header()->setSectionsMovable(false);
  for (std::size_t column = 0; column < COLUMN_WIDTHS.size(); ++column) {
    tree->setColumnWidth(static_cast<int>(column), COLUMN_WIDTHS[column]);
  }
  tree->header()->setSectionResizeMode(DESCRIPTION_COLUMN, QHeaderView::Stretch);
  // Room for LIST_MIN_ROWS rows of the list's font (with a margin for scripts whose lines stand
  // taller), the headings, the horizontal scroll bar and the frame.
  const int row_height = QFontMetrics(tree->font()).height() * 3 / 2;
  tree->setMinimumHeight(row_height * LIST_MIN_ROWS + tree->header()->sizeHint().height() +
                         tree->horizontalScrollBar()->sizeHint().height() + 8);
}

void apply_detail_style(QPlainTextEdit* detail) {
  detail->setFont(ui_font(DETAIL_POINT_SIZE));
  // The frame, and the padding that the focus mark takes over.
  const int frame = 2 * detail->frameWidth() + 2;
  const int margins = static_cast<int>(2 * detail->document()->documentMargin());
  const int line = QFontMetrics(detail->font()).lineSpacing();
  detail->setMinimumHeight(line * DETAIL_MIN_LINES + margins + frame + 2);
  detail->setMaximumHeight(line * DETAIL_HEIGHT_LINES + margins + frame + 2);
  detail->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
}

}  // namespace tarivo
