#include "app/window_style.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QIcon>
#include <QMargins>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPoint>
#include <QRect>
#include <QScrollBar>
#include <QSize>
#include <QString>
#include <QTextDocument>
#include <QTreeView>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace tarivo {
namespace {

// Colours by object name, each "$name" filled from WindowColours; the band's buttons share one
// look, and dialogs keep the system's. The window's own background is set with its palette, since a
// style sheet on it would reach every child. A control that has the focus shows a frame in the
// focus colour, whose second pixel comes out of the padding so that the control keeps its size; a
// search field holding an invalid pattern shows one in the invalid colour. Texts not coloured here
// take the palette's colour, which a dark palette makes light, so the dark variant colours every
// background from that same palette.
constexpr char STYLE_SHEET[] = R"(
#header { background: $header; }
#caption { color: $caption; background: $header; }
#status { color: $status; background: $header; }
#controls { background: $window; }
#search_label, #strict { background: $window; }
#controls QPushButton {
  background: $button; border: 1px solid $button_border; border-radius: 3px; padding: 4px 12px;
}
#controls QPushButton:hover { background: $button_hover; }
#controls QPushButton:pressed { background: $button_pressed; }
#query { background: $field; border: 1px solid $query_border; padding: 1px 2px; }
#tree, #detail { background: $field; border: 1px solid $frame_border; padding: 1px; }
#strict { border: 1px solid transparent; border-radius: 3px; padding: 1px 3px; }

#controls QPushButton:focus { border: 2px solid $focus; padding: 3px 11px; }
#query:focus { border: 2px solid $focus; padding: 0px 1px; }
#tree:focus, #detail:focus { border: 2px solid $focus; padding: 0px; }
#strict:focus { border-color: $focus; }

#query[invalid="true"] { border: 2px solid $invalid; padding: 0px 1px; }
)";

// `from` moved `share` of the way towards `to`, channel by channel.
QColor blend(const QColor& from, const QColor& to, double share) {
  auto channel = [share](int a, int b) { return static_cast<int>(a + (b - a) * share + 0.5); };
  return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()),
                channel(from.blue(), to.blue()));
}

// The dark variant keeps the light look's design (a tinted header, flat buttons with a border, a
// plain field, faint stripes, a warm mark behind matches) in the palette's own colours, so that its
// light texts stand on dark backgrounds.
WindowColours dark_colours(const QPalette& palette) {
  const QColor window = palette.color(QPalette::Window);
  const QColor text = palette.color(QPalette::Text);
  const QColor base = palette.color(QPalette::Base);
  const QColor button = palette.color(QPalette::Button);
  const QColor highlight = palette.color(QPalette::Highlight);
  WindowColours dark;
  dark.window = window;
  dark.header = blend(window, highlight, 0.25);
  dark.caption = blend(highlight, palette.color(QPalette::WindowText), 0.6);
  dark.status = palette.color(QPalette::WindowText);
  dark.button = button;
  dark.button_hover = button.lighter(120);
  dark.button_pressed = button.darker(125);
  dark.button_border = blend(button, palette.color(QPalette::ButtonText), 0.3);
  dark.field = base;
  dark.query_border = blend(base, text, 0.45);
  dark.frame_border = blend(base, text, 0.25);
  dark.focus = blend(highlight, QColor(Qt::white), 0.35);
  dark.invalid = QColor("#ef5350");
  dark.odd_row = base;
  dark.even_row = blend(base, text, 0.05);
  dark.match = blend(base, QColor("#c9a400"), 0.35);
  return dark;
}

}  // namespace

// "Segoe UI" is asked for by name; where it is missing the style hint makes the font system pick
// the platform's sans-serif face instead of an arbitrary one.
QFont ui_font(int point_size, bool bold) {
  QFont font(QString::fromLatin1(FONT_FAMILY), point_size, bold ? QFont::Bold : QFont::Normal);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

bool is_dark(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

double contrast_ratio(const QColor& a, const QColor& b) {
  auto luminance = [](const QColor& colour) {
    auto linear = [](double c) {
      return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
  };
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

WindowColours window_colours(const QPalette& palette) {
  WindowColours colours = is_dark(palette) ? dark_colours(palette) : WindowColours{};
  // Many palettes select in a bright blue under white text, below 4.5:1; the selection is then
  // deepened towards the text's opposite until the row reads.
  const QColor text = palette.color(QPalette::HighlightedText);
  const QColor away = text.lightness() >= 128 ? QColor(Qt::black) : QColor(Qt::white);
  QColor selection = palette.color(QPalette::Highlight);
  for (int step = 1; step <= 20 && contrast_ratio(selection, text) < 4.5; ++step) {
    selection = blend(palette.color(QPalette::Highlight), away, step * 0.05);
  }
  if (selection != palette.color(QPalette::Highlight)) colours.selection = selection;
  return colours;
}

QString window_style_sheet(const WindowColours& colours) {
  const std::pair<const char*, const QColor*> fills[] = {
      // Longer names first, so that "$button" does not take the start of "$button_border".
      {"$button_border", &colours.button_border},
      {"$button_hover", &colours.button_hover},
      {"$button_pressed", &colours.button_pressed},
      {"$query_border", &colours.query_border},
      {"$frame_border", &colours.frame_border},
      {"$caption", &colours.caption},
      {"$status", &colours.status},
      {"$header", &colours.header},
      {"$window", &colours.window},
      {"$button", &colours.button},
      {"$field", &colours.field},
      {"$focus", &colours.focus},
      {"$invalid", &colours.invalid},
  };
  QString sheet = QString::fromLatin1(STYLE_SHEET);
  for (const auto& [name, colour] : fills) {
    sheet.replace(QLatin1String(name), colour->name());
  }
  return sheet;
}

void apply_window_style(QWidget* root, const WindowColours& colours) {
  QPalette window_palette = root->palette();
  window_palette.setColor(QPalette::Window, colours.window);
  root->setPalette(window_palette);
  root->setAutoFillBackground(true);
  root->setStyleSheet(window_style_sheet(colours));
}

void apply_list_style(QTreeView* tree, const WindowColours& colours) {
  if (colours.selection.isValid()) {
    QPalette list_palette = tree->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
      list_palette.setColor(group, QPalette::Highlight, colours.selection);
    }
    tree->setPalette(list_palette);
  }
  tree->setRootIsDecorated(false);
  tree->setItemsExpandable(false);
  tree->setUniformRowHeights(true);
  tree->setAllColumnsShowFocus(true);
  tree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The description column stretches, so the list scrolls sideways only on a window too narrow
  // for the columns' least widths; a bar that cannot scroll would only take a row's height.
  tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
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

QSize initial_window_size(QSize available) { return WINDOW_SIZE.boundedTo(available); }

QRect initial_window_geometry(const QRect& available, const QMargins& frame) {
  const QSize inside = initial_window_size(available.size().shrunkBy(frame));
  const QSize outside = inside.grownBy(frame);
  const QPoint corner(available.left() + (available.width() - outside.width()) / 2,
                      available.top() + (available.height() - outside.height()) / 2);
  return QRect(corner + QPoint(frame.left(), frame.top()), inside);
}

// The images are the resources that app/CMakeLists.txt compiles into this library under /icons,
// in the icon theme's folders and named by the program's id.
QIcon app_icon() {
  QIcon icon;
  for (int size : APP_ICON_SIZES) {
    icon.addFile(QStringLiteral(":/icons/%1x%1/apps/" TARIVO_APP_ID ".png").arg(size),
                 QSize(size, size));
  }
  return icon;
}

}  // namespace tarivo
