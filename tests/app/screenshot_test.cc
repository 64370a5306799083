// Renders the window in its main states into PNG files in the build folder, for a person to look
// at, and checks that the bands carry their colours: the start, an upload, a search with its
// matches marked, a row's parent chain as a tooltip, and the load report behind "Show Details…".
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QHelpEvent>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include "app/match_highlight_delegate.h"
#include "app/tarivo_app.h"
#include "tests/app/window_test_support.h"
#include "tests/support/test_data.h"

namespace tarivo {
namespace {

using testing::DialogScript;
using testing::qstring;

const char* const SHARED_CATALOGUE = "hsn/HSN_SAC.2021-05.xlsx";

class Screenshot : public ::testing::Test {
 protected:
  Screenshot() {
    app.dialogs = script.handler();
    root.show();
    QDir().mkpath(TARIVO_SCREENSHOT_DIR);
  }

  // Saves `widget` as <name>.png and returns the image.
  QImage save(QWidget& widget, const char* name) {
    // Lets the layouts catch up with the last changes, as the event loop would before a paint.
    QApplication::processEvents();
    const QImage image = widget.grab().toImage();
    const QString path = QString(TARIVO_SCREENSHOT_DIR) + "/" + name + ".png";
    EXPECT_TRUE(image.save(path)) << path.toStdString();
    return image;
  }

  // Uploads the shared catalogue; `on_box` sees the success box before it is closed.
  void upload_shared(const std::function<void(const DialogRequest&)>& on_box = {}) {
    script.answer(qstring(tarivo::testing::shared_data(SHARED_CATALOGUE)));
    script.answer(QString());
    script.on_request = [&](const DialogRequest& request) {
      if (request.kind == DialogRequest::Kind::INFORMATION && on_box) on_box(request);
    };
    QTest::mouseClick(root.findChild<QPushButton*>("upload_button"), Qt::LeftButton);
    ASSERT_EQ(script.requests().size(), 2u);
    ASSERT_EQ(script.requests()[1].title, "Upload Successful")
        << script.requests()[1].text.toStdString();
  }

  DialogScript script;
  QWidget root;
  TarivoApp app{&root};
};

TEST_F(Screenshot, Start) {
  const QImage image = save(root, "1-start");
  EXPECT_EQ(image.size(), QSize(1100, 720) * image.devicePixelRatio());
  EXPECT_EQ(QColor(image.pixel(3, 3)), QColor("#eaf3f8")) << "header band";
  EXPECT_EQ(QColor(image.pixel(3, image.height() - 3)), QColor("#f8fafb")) << "window";
}

TEST_F(Screenshot, AfterUpload) {
  TARIVO_SKIP_IF_ABSENT(tarivo::testing::shared_data(SHARED_CATALOGUE));
  upload_shared();
  EXPECT_GT(app.df.size(), 10000u);
  save(root, "2-after-upload");
}

TEST_F(Screenshot, SearchWithARowSelected) {
  TARIVO_SKIP_IF_ABSENT(tarivo::testing::shared_data(SHARED_CATALOGUE));
  upload_shared();
  auto* query = root.findChild<QLineEdit*>("query");
  QTest::keyClicks(query, "horses");
  QTest::keyClick(query, Qt::Key_Return);
  auto* tree = root.findChild<QTreeView*>("tree");
  ASSERT_GT(tree->model()->rowCount(), 1);
  const QRect second = tree->visualRect(tree->model()->index(1, 0));
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, second.center());
  EXPECT_FALSE(app.detail->toPlainText().isEmpty());
  save(root, "3-search-with-selection");
}

TEST_F(Screenshot, UploadBox) {
  TARIVO_SKIP_IF_ABSENT(tarivo::testing::shared_data(SHARED_CATALOGUE));
  upload_shared([&](const DialogRequest& request) {
    std::unique_ptr<QMessageBox> box = build_message_box(&root, request);
    box->show();
    const QImage image = save(*box, "4-upload-box");
    // The sample's lines fit in the box: it is not wider than the window.
    EXPECT_LE(image.width() / image.devicePixelRatio(), 1100);
    box->close();
  });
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
  TARIVO_SKIP_IF_ABSENT(tarivo::testing::shared_data(SHARED_CATALOGUE));
  upload_shared();
  auto* query = root.findChild<QLineEdit*>("query");
  QTest::keyClicks(query, "other");
  QTest::keyClick(query, Qt::Key_Return);
  auto* tree = root.findChild<QTreeView*>("tree");
  ASSERT_GT(tree->model()->rowCount(), 40);
  const QImage image = save(root, "5-matches-marked");
  const QPoint list = tree->viewport()->mapTo(&root, QPoint(0, 0));
  const QRect first_description = tree->visualRect(tree->model()->index(0, 1)).translated(list);
  EXPECT_TRUE(shows_highlight(image, first_description));
  const QRect first_rate = tree->visualRect(tree->model()->index(0, 2)).translated(list);
  EXPECT_FALSE(shows_highlight(image, first_rate));
}

TEST_F(Screenshot, ParentChainTooltip) {
  TARIVO_SKIP_IF_ABSENT(tarivo::testing::shared_data(SHARED_CATALOGUE));
  upload_shared();
  auto* query = root.findChild<QLineEdit*>("query");
  QTest::keyClicks(query, "01012990");
  QTest::keyClick(query, Qt::Key_Return);
  auto* tree = root.findChild<QTreeView*>("tree");
  ASSERT_EQ(tree->model()->rowCount(), 1);
  const QPoint at = tree->visualRect(tree->model()->index(0, 1)).center();
  QHelpEvent help(QEvent::ToolTip, at, tree->viewport()->mapToGlobal(at));
  QApplication::sendEvent(tree->viewport(), &help);
  QWidget* tip = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->inherits("QTipLabel") && widget->isVisible()) tip = widget;
  }
  ASSERT_NE(tip, nullptr);
  save(*tip, "6-parent-chain-tooltip");
  EXPECT_EQ(tree->model()->index(0, 1).data(Qt::ToolTipRole).toString(),
            "0101  Live horses, asses, mules and hinnies - horses:\n"
            "  010129  Other\n"
            "    01012990  Other");
  save(root, "6-parent-chain-row");
}

TEST_F(Screenshot, LoadReportBehindShowDetails) {
  TARIVO_SKIP_IF_ABSENT(tarivo::testing::shared_data(SHARED_CATALOGUE));
  upload_shared([&](const DialogRequest& request) {
    std::unique_ptr<QMessageBox> box = build_message_box(&root, request);
    box->show();
    QAbstractButton* details = nullptr;
    for (QAbstractButton* button : box->buttons()) {
      if (box->buttonRole(button) == QMessageBox::ActionRole) details = button;
    }
    ASSERT_NE(details, nullptr);
    details->click();
    const QImage image = save(*box, "7-upload-details");
    EXPECT_LE(image.width() / image.devicePixelRatio(), 1100);
    EXPECT_TRUE(box->detailedText().startsWith("Data rows read: 17341\nRows kept: 17243\n"));
    box->close();
  });
}

}  // namespace
}  // namespace tarivo
