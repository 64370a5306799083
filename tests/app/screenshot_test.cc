// Renders the window in its main states into PNG files in the build folder, for a person to look
// at, and checks that the bands carry their colours.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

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

}  // namespace
}  // namespace tarivo
