// The window's look under a light and a dark palette: every text's contrast is measured from the
// rendered pixels, since the style sheet, not the palette, decides what is drawn.
#include "app/window_style.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QTreeView>
#include <cmath>
#include <iostream>
#include <map>
#include <string>

#include "app/tarivo_app.h"
#include "tests/app/window_test_support.h"

namespace tarivo {
namespace {

using test_support::DialogScript;
using test_support::qstring;
using test_support::settle;
using test_support::TempDir;
using test_support::write_workbook;

// The palette of qt6ct's "darker" colour scheme, role by role, as a dark desktop hands it to Qt.
QPalette darker_palette() {
  QPalette palette;
  const std::pair<QPalette::ColorRole, const char*> roles[] = {
      {QPalette::WindowText, "#ffffff"},    {QPalette::Button, "#424245"},
      {QPalette::Light, "#979797"},         {QPalette::Midlight, "#5e5c5b"},
      {QPalette::Dark, "#302f2e"},          {QPalette::Mid, "#4a4947"},
      {QPalette::Text, "#ffffff"},          {QPalette::BrightText, "#ffffff"},
      {QPalette::ButtonText, "#ffffff"},    {QPalette::Base, "#3d3d3d"},
      {QPalette::Window, "#222020"},        {QPalette::Shadow, "#e7e4e0"},
      {QPalette::Highlight, "#12608a"},     {QPalette::HighlightedText, "#f9f9f9"},
      {QPalette::Link, "#0986d3"},          {QPalette::LinkVisited, "#a70b06"},
      {QPalette::AlternateBase, "#5c5b5a"}, {QPalette::ToolTipBase, "#3f3f36"},
      {QPalette::ToolTipText, "#ffffff"},   {QPalette::PlaceholderText, "#80ffffff"},
  };
  for (const auto& [role, colour] : roles) palette.setColor(role, QColor(colour));
  return palette;
}

// The contrast of the text in `area` of `image`: the background is the area's commonest colour,
// the text's colour the pixel that stands out most from it (the core of a stroke, where
// antialiasing leaves the colour whole).
double text_contrast(const QImage& image, const QRect& area) {
  std::map<QRgb, int> counts;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y)];
  }
  QRgb background = 0;
  int most = 0;
  for (const auto& [colour, count] : counts) {
    if (count > most) {
      most = count;
      background = colour;
    }
  }
  double best = 1.0;
  for (const auto& [colour, count] : counts) {
    best = std::max(best, contrast_ratio(QColor(background), QColor(colour)));
  }
  return best;
}

enum class Scheme { light, dark };

// A palette and the style that draws with it: Fusion, under which the program runs on most Linux
// desktops, light and dark; Qt's plain Windows style; and Windows' own (windowsvista), which
// draws the selection in its theme's pale blue rather than the palette's highlight and exists only
// in the Windows build.
struct Look {
  Scheme scheme;
  const char* style;
};

// Gives the application `name`'s style for as long as it lives, then the one before.
class ScopedStyle {
 public:
  explicit ScopedStyle(const char* name) : before_(QApplication::style()->name()) {
    if (QStyleFactory::keys().contains(QString::fromLatin1(name), Qt::CaseInsensitive)) {
      QApplication::setStyle(QString::fromLatin1(name));
    }
  }
  ScopedStyle(const ScopedStyle&) = delete;
  ScopedStyle& operator=(const ScopedStyle&) = delete;
  ~ScopedStyle() { QApplication::setStyle(before_); }

 private:
  const QString before_;
};

// Gives the application `scheme`'s palette for as long as it lives, as a desktop's platform theme
// does before the first window: a style sheet takes the colours it leaves alone from the
// application's palette, not from a parent's.
class SchemePalette {
 public:
  explicit SchemePalette(Scheme scheme) : before_(QApplication::palette()) {
    if (scheme == Scheme::dark) QApplication::setPalette(darker_palette());
  }
  SchemePalette(const SchemePalette&) = delete;
  SchemePalette& operator=(const SchemePalette&) = delete;
  ~SchemePalette() { QApplication::setPalette(before_); }

 private:
  const QPalette before_;
};

class Contrast : public ::testing::TestWithParam<Look> {
 protected:
  Contrast() {
    app.dialogs = script.handler();
    root.show();
  }

  ScopedStyle style{GetParam().style};
  SchemePalette scheme{GetParam().scheme};
  TempDir temp;
  DialogScript script;
  QWidget root;
  TarivoApp app{&root};
};

TEST_P(Contrast, EveryTextStandsOutFromItsBackground) {
  const bool dark = GetParam().scheme == Scheme::dark;
  const QString style = QString::fromLatin1(GetParam().style);
  if (QApplication::style()->name().compare(style, Qt::CaseInsensitive) != 0) {
    GTEST_SKIP() << "no style " << GetParam().style << " in this build of Qt";
  }
  EXPECT_EQ(is_dark(root.palette()), dark);
  write_workbook(temp / "codes.xlsx", {{"HSN", "Description", "Rate"},
                                       {"0401", "milk and cream, not concentrated", "0%"},
                                       {"0402", "milk and cream, concentrated", "5%"},
                                       {"0403", "buttermilk, curdled milk and cream", "5%"},
                                       {"0404", "whey", "5%"}});
  script.answer(qstring(temp / "codes.xlsx"));
  script.answer(QString());
  QTest::mouseClick(root.findChild<QPushButton*>("upload_button"), Qt::LeftButton);
  auto* strict = root.findChild<QCheckBox*>("strict");
  strict->setChecked(false);
  auto* query = root.findChild<QLineEdit*>("query");
  QTest::keyClicks(query, "milk");
  settle(app);
  auto* tree = root.findChild<QTreeView*>("tree");
  ASSERT_EQ(tree->model()->rowCount(), 3);
  const QRect second = tree->visualRect(tree->model()->index(1, 0));
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, second.center());
  ASSERT_FALSE(app.detail->toPlainText().isEmpty());
  query->setFocus();
  QApplication::processEvents();
  const QImage image = root.grab().toImage().convertToFormat(QImage::Format_RGB32);
  QDir().mkpath(TARIVO_SCREENSHOT_DIR);
  const QString name = QStringLiteral("13-%1-%2-search-with-selection")
                           .arg(dark ? "dark" : "light", style.toLower());
  EXPECT_TRUE(image.save(QString(TARIVO_SCREENSHOT_DIR) + "/" + name + ".png"));
  const qreal ratio = image.devicePixelRatio();

  // Each control's text area in the window, inside its frame and padding.
  auto inside = [&](const char* object, int inset, int skip_left = 0) {
    auto* widget = root.findChild<QWidget*>(object);
    EXPECT_NE(widget, nullptr) << object;
    const QRect rect(widget->mapTo(&root, QPoint(0, 0)), widget->size());
    return rect.adjusted(inset + skip_left, inset, -inset, -inset);
  };
  const QPoint list = tree->viewport()->mapTo(&root, QPoint(0, 0));
  auto cell = [&](int row, int column) {
    return tree->visualRect(tree->model()->index(row, column))
        .translated(list)
        .adjusted(2, 0, -2, 0);
  };
  // The first mark in the first row: the area that the mark's colour covers in it.
  const QColor match = window_colours(root.palette()).match;
  QRect mark;
  const QRect first = cell(0, 1);
  for (int y = first.top(); y <= first.bottom(); ++y) {
    for (int x = first.left(); x <= first.right(); ++x) {
      if (QColor(image.pixel(QPoint(x, y) * ratio)) == match) mark |= QRect(x, y, 1, 1);
    }
  }
  ASSERT_FALSE(mark.isEmpty()) << "the match is marked";
  const QHeaderView* header = tree->header();
  const QRect heading(header->mapTo(&root, QPoint(header->sectionPosition(1) + 2, 1)),
                      QSize(header->sectionSize(1) - 4, header->height() - 2));

  // The selected row keeps its marks: a bar under the matched word, a line of ink far longer than
  // any stroke of a letter.
  {
    const QRect selected = cell(1, 1);
    const QRect area(selected.topLeft() * ratio, selected.size() * ratio);
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
      for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y)];
    }
    QRgb background = 0;
    for (const auto& [colour, count] : counts) {
      if (count > counts[background]) background = colour;
    }
    int longest = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
      int run = 0;
      for (int x = area.left(); x <= area.right(); ++x) {
        run = contrast_ratio(QColor(image.pixel(x, y)), QColor(background)) >= 3 ? run + 1 : 0;
        longest = std::max(longest, run);
      }
    }
    const int word = tree->fontMetrics().horizontalAdvance(QStringLiteral("milk"));
    EXPECT_GE(longest, word * ratio * 0.8) << "the match on the selected row is marked";
  }

  struct Case {
    const char* name;
    QRect area;
  };
  const int indicator = strict->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, strict);
  const Case cases[] = {
      {"caption", inside("caption", 0)},
      {"status", inside("status", 0)},
      {"upload button", inside("upload_button", 3)},
      {"search label", inside("search_label", 0)},
      {"search field", inside("query", 3)},
      {"strict box", inside("strict", 2, indicator + 6)},
      {"export button", inside("export_button", 3)},
      {"copy button", inside("copy_button", 3)},
      {"list heading", heading},
      {"list row", cell(2, 1)},
      {"selected row", cell(1, 1)},
      {"match mark", mark},
      {"detail box", inside("detail", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QRect area(c.area.topLeft() * ratio, c.area.size() * ratio);
    ASSERT_TRUE(image.rect().contains(area));
    const double measured = text_contrast(image, area);
    std::cout << GetParam().style << (dark ? " dark " : " light ") << c.name << ": " << measured
              << ":1\n";
    EXPECT_GE(measured, 4.5);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Palettes, Contrast,
    ::testing::Values(Look{Scheme::light, "fusion"}, Look{Scheme::dark, "fusion"},
                      Look{Scheme::light, "windows"}, Look{Scheme::light, "windowsvista"}),
    [](const ::testing::TestParamInfo<Look>& info) {
      std::string name = info.param.scheme == Scheme::dark ? "Dark" : "Light";
      return name +
             (info.param.style == std::string("fusion") ? "" : "_" + std::string(info.param.style));
    });

TEST(WindowColours, TheLightLookIsKeptForEveryLightPalette) {
  const WindowColours light;
  const QColor palettes[] = {QColor("#ffffff"), QColor("#efefef"), QColor("#d6d2d0")};
  for (const QColor& window : palettes) {
    SCOPED_TRACE(window.name().toStdString());
    QPalette palette(window);
    EXPECT_FALSE(is_dark(palette));
    EXPECT_EQ(window_style_sheet(window_colours(palette)), window_style_sheet(light));
  }
}

TEST(WindowColours, TheDarkVariantFollowsThePalette) {
  const WindowColours dark = window_colours(darker_palette());
  EXPECT_EQ(dark.window, QColor("#222020"));
  EXPECT_EQ(dark.field, QColor("#3d3d3d"));
  EXPECT_EQ(dark.button, QColor("#424245"));
  const QString sheet = window_style_sheet(dark);
  EXPECT_FALSE(sheet.contains('$')) << "every colour is filled in";
  EXPECT_TRUE(sheet.contains("#query { background: #3d3d3d;")) << sheet.toStdString();
}

}  // namespace
}  // namespace tarivo
