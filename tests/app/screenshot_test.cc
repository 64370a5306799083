// Renders the window in its main states into PNG files in the build folder, for a person to look
// at, and checks that the bands carry their colours: the start, an upload, a search with its
// matches marked, a row's parent chain as a tooltip, and the load report behind "Show Details…".
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QHelpEvent>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <chrono>
#include <cmath>

#include "app/match_highlight_delegate.h"
#include "app/tarivo_app.h"
#include "tests/app/window_test_support.h"
#include "tests/support/test_data.h"

namespace tarivo {
namespace {

using test_support::DialogScript;
using test_support::qstring;
using test_support::settle;
using test_support::TempDir;
using test_support::write_workbook;

const char* const SHARED_CATALOGUE = "hsn/HSN_SAC.2021-05.xlsx";

class Screenshot : public ::testing::Test {
 protected:
  Screenshot() {
    app.dialogs = script.handler();
    root.show();
    QDir().mkpath(TARIVO_SCREENSHOT_DIR);
  }

  // Saves `widget` as <name>.png, or <name>@<ratio>x.png on a scaled screen, and returns the
  // image.
  QImage save(QWidget& widget, const char* name) {
    // Lets the layouts catch up with the last changes, as the event loop would before a paint.
    QApplication::processEvents();
    const QImage image = widget.grab().toImage();
    const QString scale = image.devicePixelRatio() == 1.0
                              ? QString()
                              : QStringLiteral("@%1x").arg(image.devicePixelRatio());
    const QString path = QString(TARIVO_SCREENSHOT_DIR) + "/" + name + scale + ".png";
    EXPECT_TRUE(image.save(path)) << path.toStdString();
    return image;
  }

  // Asks `tree` for the tooltip of `cell` as a pause of the mouse would, and returns the tooltip
  // shown, or null.
  static QWidget* show_tooltip(QTreeView* tree, const QModelIndex& cell) {
    const QPoint at = tree->visualRect(cell).center();
    QHelpEvent help(QEvent::ToolTip, at, tree->viewport()->mapToGlobal(at));
    QApplication::sendEvent(tree->viewport(), &help);
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->inherits("QTipLabel") && widget->isVisible()) return widget;
    }
    return nullptr;
  }

  // Uploads the shared catalogue; `on_box` sees the success box before it is closed.
  void upload_shared(const std::function<void(const DialogRequest&)>& on_box = {}) {
    script.answer(qstring(tarivo::test_support::shared_data(SHARED_CATALOGUE)));
    script.answer(QString());
    script.on_request = [&](const DialogRequest& request) {
      if (request.kind == DialogRequest::Kind::INFORMATION && on_box) on_box(request);
    };
    QTest::mouseClick(root.findChild<QPushButton*>("upload_button"), Qt::LeftButton);
    ASSERT_EQ(script.requests().size(), 2u);
    ASSERT_EQ(script.requests()[1].title, "Upload Successful")
        << script.requests()[1].text.toStdString();
  }

  // Uploads a workbook of `rows`, written to a temporary folder.
  void upload_rows(const std::vector<std::vector<std::string>>& rows) {
    write_workbook(temp / "codes.xlsx", rows);
    script.answer(qstring(temp / "codes.xlsx"));
    script.answer(QString());
    QTest::mouseClick(root.findChild<QPushButton*>("upload_button"), Qt::LeftButton);
    ASSERT_EQ(script.requests().back().title, "Upload Successful")
        << script.requests().back().text.toStdString();
  }

  // Types `text` into the search field with strict mode off, so the list follows it.
  void type_predictive(const QString& text) {
    auto* strict = root.findChild<QCheckBox*>("strict");
    if (strict->isChecked()) QTest::mouseClick(strict, Qt::LeftButton, {}, QPoint(6, 6));
    QTest::keyClicks(root.findChild<QLineEdit*>("query"), text);
    settle(app);
  }

  TempDir temp;
  DialogScript script;
  QWidget root;
  TarivoApp app{&root};
};

// A catalogue whose descriptions are in Hindi, as a bilingual code list has them.
const std::vector<std::vector<std::string>> HINDI_CATALOGUE = {
    {"HSN Code", "Description of Goods", "GST Rate"},
    {"0401", "दूध और मलाई, गाढ़ा न किया हुआ (बिना चीनी)", "0%"},
    {"0402", "दूध और मलाई, गाढ़ा किया हुआ या चीनी मिला हुआ", "5%"},
    {"0403", "छाछ, दही, केफिर और अन्य किण्वित दूध", "5%"},
    {"0405", "मक्खन और दूध से बनी अन्य वसा; घी", "12%"},
    {"0406", "पनीर और दही (चीज़)", "12%"},
    {"0901", "कॉफ़ी, भुनी हुई या बिना भुनी", "5%"},
    {"0902", "चाय, सुगंधित हो या न हो", "5%"},
    {"1006", "चावल", "5%"},
    {"8471", "स्वचालित डेटा प्रोसेसिंग मशीनें और उनकी इकाइयाँ", "18%"},
};

// The catalogue the layout states show: enough rows to fill the list.
std::vector<std::vector<std::string>> catalogue_of(int rows) {
  std::vector<std::vector<std::string>> out = {{"HSN", "Description", "Rate"}};
  for (int i = 0; i < rows; ++i) {
    out.push_back(
        {std::to_string(4010 + i).insert(0, "0").substr(0, 4) + std::to_string(10 + i),
         "milk and cream, concentrated or containing added sugar, item " + std::to_string(i + 1),
         "5%"});
  }
  return out;
}

TEST_F(Screenshot, Start) {
  const QImage image = save(root, "1-start");
  EXPECT_EQ(image.size(), QSize(1100, 720) * image.devicePixelRatio());
  EXPECT_EQ(QColor(image.pixel(3, 3)), QColor("#eaf3f8")) << "header band";
  EXPECT_EQ(QColor(image.pixel(3, image.height() - 3)), QColor("#f8fafb")) << "window";
}

TEST_F(Screenshot, AfterUpload) {
  TARIVO_SKIP_IF_ABSENT(tarivo::test_support::shared_data(SHARED_CATALOGUE));
  upload_shared();
  EXPECT_GT(app.df.size(), 10000u);
  save(root, "2-after-upload");
}

TEST_F(Screenshot, SearchWithARowSelected) {
  TARIVO_SKIP_IF_ABSENT(tarivo::test_support::shared_data(SHARED_CATALOGUE));
  upload_shared();
  auto* query = root.findChild<QLineEdit*>("query");
  QTest::keyClicks(query, "horses");
  QTest::keyClick(query, Qt::Key_Return);
  settle(app);
  auto* tree = root.findChild<QTreeView*>("tree");
  ASSERT_GT(tree->model()->rowCount(), 1);
  const QRect second = tree->visualRect(tree->model()->index(1, 0));
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, second.center());
  EXPECT_FALSE(app.detail->toPlainText().isEmpty());
  save(root, "3-search-with-selection");
}

TEST_F(Screenshot, UploadBox) {
  TARIVO_SKIP_IF_ABSENT(tarivo::test_support::shared_data(SHARED_CATALOGUE));
  upload_shared([&](const DialogRequest& request) {
    std::unique_ptr<QMessageBox> box = build_message_box(&root, request);
    box->show();
    const QImage image = save(*box, "4-upload-box");
    // The sample's lines fit in the box: it is not wider than the window.
    EXPECT_LE(image.width() / image.devicePixelRatio(), 1100);
    box->close();
  });
}

TEST_F(Screenshot, At1024By600) {
  upload_rows(catalogue_of(30));
  type_predictive("milk");
  root.resize(1024, 600);
  const QImage image = save(root, "5-1024x600");
  EXPECT_EQ(image.size(), QSize(1024, 600) * image.devicePixelRatio());
}

TEST_F(Screenshot, AtTheMinimumSize) {
  upload_rows(catalogue_of(30));
  type_predictive("milk");
  root.resize(1, 1);
  const QImage image = save(root, "6-minimum-size");
  EXPECT_EQ(image.size(), root.minimumSize() * image.devicePixelRatio());
}

TEST_F(Screenshot, HindiDescriptions) {
  upload_rows(HINDI_CATALOGUE);
  type_predictive(".");
  auto* tree = root.findChild<QTreeView*>("tree");
  ASSERT_EQ(tree->model()->rowCount(), 9);
  const QRect first = tree->visualRect(tree->model()->index(0, 0));
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, first.center());
  EXPECT_TRUE(app.detail->toPlainText().contains(QString::fromUtf8("दूध")));
  save(root, "7-hindi-descriptions");
}

// Descriptions in Tamil, whose vowel signs reach below the line.
const std::vector<std::vector<std::string>> TAMIL_CATALOGUE = {
    {"HSN Code", "Description of Goods", "GST Rate"},
    {"0401", "பால் மற்றும் கிரீம்", "0%"},
    {"0603", "பூக்கள் மற்றும் மொட்டுகள்", "5%"},
    {"1006", "அரிசி", "5%"},
};

// The dark pixels of `image` (the ink of black text; marks and stripes are light) and the pixels of
// `mark` inside `cell`, each as the least rectangle holding them, in the image's pixels.
struct CellInk {
  QRect ink;
  QRect marks;
};

CellInk cell_ink(const QImage& image, const QRect& cell, const QColor& mark) {
  CellInk found;
  for (int y = cell.top(); y <= cell.bottom(); ++y) {
    for (int x = cell.left(); x <= cell.right(); ++x) {
      const QRgb pixel = image.pixel(x, y);
      if (qGray(pixel) < 110) found.ink |= QRect(x, y, 1, 1);
      if (QColor(pixel) == mark) found.marks |= QRect(x, y, 1, 1);
    }
  }
  return found;
}

TEST_F(Screenshot, IndianScriptRowsAreCentredAndTheirMarksCoverThem) {
  struct Case {
    const char* name;
    const std::vector<std::vector<std::string>>* rows;
  };
  const Case cases[] = {{"Hindi", &HINDI_CATALOGUE}, {"Tamil", &TAMIL_CATALOGUE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    upload_rows(*c.rows);
    type_predictive(".");
    auto* tree = root.findChild<QTreeView*>("tree");
    const int rows = tree->model()->rowCount();
    ASSERT_EQ(rows, static_cast<int>(c.rows->size()) - 1);
    QApplication::processEvents();
    const QImage image = tree->viewport()->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    for (int row = 0; row < rows; ++row) {
      SCOPED_TRACE(row);
      const QRect cell = tree->visualRect(tree->model()->index(row, DESCRIPTION_COLUMN));
      const QRect pixels(
          QPoint(qRound(cell.left() * ratio), qRound(cell.top() * ratio)),
          QPoint(qRound((cell.right() + 1) * ratio) - 1, qRound((cell.bottom() + 1) * ratio) - 1));
      const CellInk found = cell_ink(image, pixels, QColor(MATCH_HIGHLIGHT_COLOUR));
      ASSERT_FALSE(found.ink.isEmpty());
      // Nothing is cut off by the row's edges, and the ink sits in the middle of the row.
      EXPECT_GT(found.ink.top(), pixels.top()) << "the text touches the row's top";
      EXPECT_LT(found.ink.bottom(), pixels.bottom()) << "the text touches the row's bottom";
      const double ink_middle = (found.ink.top() + found.ink.bottom() + 1) / 2.0 / ratio;
      const double row_middle = cell.top() + cell.height() / 2.0;
      EXPECT_NEAR(ink_middle, row_middle, 2.0);
      // The whole description matches ".", so its mark covers every glyph, across and up and down;
      // across, a glyph may overhang its advance by a pixel.
      ASSERT_FALSE(found.marks.isEmpty());
      const int overhang = static_cast<int>(std::ceil(ratio));
      EXPECT_LE(found.marks.left(), found.ink.left() + overhang);
      EXPECT_GE(found.marks.right() + overhang, found.ink.right());
      EXPECT_LE(found.marks.top(), found.ink.top());
      EXPECT_GE(found.marks.bottom(), found.ink.bottom());
    }
  }
}

TEST_F(Screenshot, InvalidPattern) {
  upload_rows(catalogue_of(30));
  type_predictive("milk(");
  auto* query = root.findChild<QLineEdit*>("query");
  EXPECT_FALSE(query->toolTip().isEmpty());
  const QImage image = save(root, "8-invalid-pattern");
  const QPoint frame = query->mapTo(&root, QPoint(0, query->height() / 2));
  EXPECT_EQ(QColor(image.pixel(frame * image.devicePixelRatio())), QColor("#d32f2f"));
}

TEST_F(Screenshot, ProgressDialog) {
  upload_rows(catalogue_of(30));
  app.progress_delay = std::chrono::milliseconds(0);
  // The dialog is saved as it is shown, then cancelled once it has painted.
  struct WhenShown : QObject {
    QImage image;
    bool done = false;
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (watched->objectName() != "progress") return false;
      if (event->type() == QEvent::Show) {
        image = static_cast<QWidget*>(watched)->grab().toImage();
      } else if (!done && event->type() == QEvent::Paint) {
        done = true;
        QTest::mouseClick(watched->findChild<QPushButton*>("cancel"), Qt::LeftButton);
      }
      return false;
    }
  } watch;
  qApp->installEventFilter(&watch);
  script.answer(qstring(temp / "codes.xlsx"));
  QTest::mouseClick(root.findChild<QPushButton*>("upload_button"), Qt::LeftButton);
  ASSERT_TRUE(watch.done);
  const QString path = QString(TARIVO_SCREENSHOT_DIR) + "/9-progress-dialog.png";
  EXPECT_TRUE(watch.image.save(path)) << path.toStdString();
  EXPECT_EQ(app.df.size(), 30u) << "the cancelled load changed nothing";
}

// Whether `image` shows the highlight colour anywhere in `area` (in widget coordinates).
bool shows_highlight(const QImage& image, const QRect& area) {
  const QColor highlight(MATCH_HIGHLIGHT_COLOUR);
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (QColor(image.pixel(QPoint(x, y) * image.devicePixelRatio())) == highlight) return true;
    }
  }
  return false;
}

TEST_F(Screenshot, MatchesMarkedInTheList) {
  TARIVO_SKIP_IF_ABSENT(tarivo::test_support::shared_data(SHARED_CATALOGUE));
  upload_shared();
  auto* query = root.findChild<QLineEdit*>("query");
  QTest::keyClicks(query, "other");
  QTest::keyClick(query, Qt::Key_Return);
  settle(app);
  auto* tree = root.findChild<QTreeView*>("tree");
  ASSERT_GT(tree->model()->rowCount(), 40);
  const QImage image = save(root, "10-matches-marked");
  const QPoint list = tree->viewport()->mapTo(&root, QPoint(0, 0));
  const QRect first_description = tree->visualRect(tree->model()->index(0, 1)).translated(list);
  EXPECT_TRUE(shows_highlight(image, first_description));
  const QRect first_rate = tree->visualRect(tree->model()->index(0, 2)).translated(list);
  EXPECT_FALSE(shows_highlight(image, first_rate));
}

TEST_F(Screenshot, ParentChainTooltip) {
  TARIVO_SKIP_IF_ABSENT(tarivo::test_support::shared_data(SHARED_CATALOGUE));
  upload_shared();
  auto* query = root.findChild<QLineEdit*>("query");
  QTest::keyClicks(query, "01012990");
  QTest::keyClick(query, Qt::Key_Return);
  settle(app);
  auto* tree = root.findChild<QTreeView*>("tree");
  ASSERT_EQ(tree->model()->rowCount(), 1);
  QWidget* tip = show_tooltip(tree, tree->model()->index(0, 1));
  ASSERT_NE(tip, nullptr);
  save(*tip, "11-parent-chain-tooltip");
  EXPECT_EQ(tree->model()->index(0, 1).data(Qt::ToolTipRole).toString(),
            "0101  Live horses, asses, mules and hinnies - horses:\n"
            "  010129  Other\n"
            "    01012990  Other");
  save(root, "11-parent-chain-row");
}

TEST_F(Screenshot, AMatchPastTheCutIsMarkedInTheTooltip) {
  std::string description = "prepared foodstuffs";
  while (description.size() < 400) description += ", other preparations of cereals";
  description += ", containing cocoa";
  upload_rows({{"HSN", "Description", "Rate"}, {"1901", description, "18%"}});
  auto* query = root.findChild<QLineEdit*>("query");
  QTest::keyClicks(query, "cocoa");
  QTest::keyClick(query, Qt::Key_Return);
  settle(app);
  auto* tree = root.findChild<QTreeView*>("tree");
  ASSERT_EQ(tree->model()->rowCount(), 1);
  const QImage list = save(root, "14-match-past-the-cut-row");
  const QPoint origin = tree->viewport()->mapTo(&root, QPoint(0, 0));
  EXPECT_FALSE(
      shows_highlight(list, tree->visualRect(tree->model()->index(0, 1)).translated(origin)))
      << "the match lies past the \"…\"";
  QWidget* tip = show_tooltip(tree, tree->model()->index(0, 1));
  ASSERT_NE(tip, nullptr);
  const QImage image = save(*tip, "14-match-past-the-cut-tooltip");
  EXPECT_TRUE(shows_highlight(image, QRect(QPoint(0, 0), tip->size())));
}

TEST_F(Screenshot, LoadReportBehindShowDetails) {
  TARIVO_SKIP_IF_ABSENT(tarivo::test_support::shared_data(SHARED_CATALOGUE));
  upload_shared([&](const DialogRequest& request) {
    std::unique_ptr<QMessageBox> box = build_message_box(&root, request);
    box->show();
    QAbstractButton* details = nullptr;
    for (QAbstractButton* button : box->buttons()) {
      if (box->buttonRole(button) == QMessageBox::ActionRole) details = button;
    }
    ASSERT_NE(details, nullptr);
    details->click();
    const QImage image = save(*box, "12-upload-details");
    EXPECT_LE(image.width() / image.devicePixelRatio(), 1100);
    EXPECT_TRUE(box->detailedText().startsWith("Data rows read: 17341\nRows kept: 17243\n"));
    box->close();
  });
}

}  // namespace
}  // namespace tarivo
