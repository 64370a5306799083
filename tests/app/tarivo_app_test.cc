// The window driven through its real widgets: start state, upload, the search triggers, detail,
// copy and export. Dialogs are answered by a script.
#include "app/tarivo_app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGlyphRun>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>
#include <QTreeView>
#include <QWindow>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include "app/hsn_table_model.h"
#include "app/messages.h"
#include "app/window_style.h"
#include "core/error.h"
#include "core/import.h"
#include "core/search.h"
#include "core/spreadsheet/reader.h"
#include "tests/app/window_test_support.h"
#include "tests/support/test_data.h"

namespace tarivo {
namespace {

using test_support::DialogScript;
using test_support::qstring;
using test_support::settle;
using test_support::TempDir;
using test_support::write_workbook;
using Kind = DialogRequest::Kind;

// The catalogue most tests load: nine rows, one with an empty rate, descriptions in mixed case.
const std::vector<std::vector<std::string>> CATALOGUE = {
    {"HSN Code", "Description of Goods", "GST Rate (%)"},
    {"0401", "LIVE HORSES", "18%"},
    {"0402", "Milk and cream", "5%"},
    {"040210", "skimmed milk powder", "5%"},
    {"0403", "buttermilk", "12%"},
    {"0404", "whey, milky drinks", ""},
    {"8471", "automatic data processing machines", "18%"},
    {"847130", "portable computers", "18%"},
    {"0405", "(a) butter", "12%"},
    {"040590", "toned milk", ""},
};

// A catalogue of `count` rows, numbered from 0, with codes 0100, 0101, ...
HsnTable numbered_catalogue(std::size_t count) {
  // The builder owns every text; rows refer to texts through the TextRef values add_text returns,
  // so the rate text is added once before the loop and the same reference is given to every row.
  TableBuilder builder;
  const TextRef rate = builder.add_text("18%");
  for (std::size_t i = 0; i < count; ++i) {
    builder.add_row(builder.add_text(std::to_string(1000 + i).replace(0, 1, "0")),
                    builder.add_text("goods " + std::to_string(i)), rate);
  }
  // finish is called on the builder as an rvalue, so the builder must not be used after this line.
  return std::move(builder).finish();
}

// Reads the whole file as raw bytes, with no newline translation, so a test can compare a file
// byte for byte against what it wrote.
std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs an action once, when the progress dialog first paints: the moment a user could first
// press its button.
class WhenProgressShows : public QObject {
 public:
  // The filter is installed on the application, not on a widget, because the progress dialog does
  // not exist yet; the application-wide filter sees the dialog's events once the window creates
  // it.
  explicit WhenProgressShows(std::function<void(QDialog& dialog)> act) : act_(std::move(act)) {
    qApp->installEventFilter(this);
  }
  bool happened() const { return happened_; }

  // The watched object is picked by its object name alone and then cast to QDialog, so this relies
  // on the object named "progress" being a dialog. The action runs inside the paint event, before
  // the paint itself.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!happened_ && event->type() == QEvent::Paint &&
        watched->objectName() == QLatin1String("progress")) {
      happened_ = true;
      act_(*static_cast<QDialog*>(watched));
    }
    // Returning false lets every event, the triggering paint included, go on to its target as
    // usual.
    return false;
  }

 private:
  std::function<void(QDialog& dialog)> act_;
  bool happened_ = false;
};

// Clicks the dialog's child button named "cancel" through QTest, as a user's click on it would
// arrive.
void press_cancel(QDialog& dialog) {
  QTest::mouseClick(dialog.findChild<QPushButton*>("cancel"), Qt::LeftButton);
}

// Collects the code of each row in table order, so a test can compare a result against a short
// list of code strings.
std::vector<std::string> codes(const HsnTable& table) {
  std::vector<std::string> out;
  for (const HsnRow& row : table) out.emplace_back(row.hsn);
  return out;
}

// Each test gets a fresh temporary folder, dialog script, top-level widget and window. Members are
// built in declaration order, so the window is built on an existing root and is destroyed before
// it.
class WindowTest : public ::testing::Test {
 protected:
  WindowTest() {
    // Every dialog the window would open is routed to the script: file dialogs get the next
    // scripted path, and message boxes are recorded and answered instead of shown.
    app.dialogs = script.handler();
    // The root is shown before the lookups so geometry, focus and painting in the tests work on a
    // visible window.
    root.show();
    query = root.findChild<QLineEdit*>("query");
    strict = root.findChild<QCheckBox*>("strict");
    status = root.findChild<QLabel*>("status");
    tree = root.findChild<QTreeView*>("tree");
    detail = root.findChild<QPlainTextEdit*>("detail");
    upload_button = root.findChild<QPushButton*>("upload_button");
    export_button = root.findChild<QPushButton*>("export_button");
    copy_button = root.findChild<QPushButton*>("copy_button");
  }

  // A test that queues an answer no dialog asked for fails here, after its body has run.
  ~WindowTest() override { EXPECT_TRUE(script.all_answered()) << "a scripted answer was unused"; }

  // Uploads `rows` as a workbook through the button, closing the success box.
  void upload(const std::vector<std::vector<std::string>>& rows, const char* name = "codes.xlsx") {
    // Two answers are queued in the order the window asks: the path for the open-file dialog, then
    // an empty reply that closes the success box.
    write_workbook(temp / name, rows);
    script.answer(qstring(temp / name));
    script.answer(QString());
    QTest::mouseClick(upload_button, Qt::LeftButton);
    // ASSERT in a void helper returns only from the helper; the calling test goes on with whatever
    // state the upload left.
    ASSERT_FALSE(script.requests().empty());
    ASSERT_EQ(script.requests().back().title, "Upload Successful")
        << script.requests().back().text.toStdString();
  }

  // Types into the search field; every key is pressed and released.
  void type(const QString& text) {
    // Unlike setText, keyClicks sends a press and a release per character, which is what the
    // predictive search reacts to; settle is then called so the tests read the finished result.
    QTest::keyClicks(query, text);
    settle(app);
  }
  void press_return() {
    QTest::keyClick(query, Qt::Key_Return);
    settle(app);
  }
  void set_strict(bool on) {
    // A click toggles the box, so it is clicked only when its state differs from the one wanted;
    // the point lies near the widget's top-left corner, within its area.
    if (strict->isChecked() != on) QTest::mouseClick(strict, Qt::LeftButton, {}, QPoint(6, 6));
    ASSERT_EQ(strict->isChecked(), on);
  }
  void select_row(int row,
                  QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::ClearAndSelect |
                                                              QItemSelectionModel::Rows) {
    // Changes the selection through the selection model, with no mouse event; by default it
    // replaces the selection with the whole row.
    tree->selectionModel()->select(tree->model()->index(row, 0), flags);
  }
  void click_row(int row, Qt::KeyboardModifiers modifiers = {}) {
    // visualRect is in viewport coordinates, so the click goes to the viewport, at the centre of
    // the row's first cell.
    const QRect rect = tree->visualRect(tree->model()->index(row, 0));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, modifiers, rect.center());
  }
  // rowCount and data come from the list's model, so they report what the list shows, not
  // app.results.
  int shown_rows() const { return tree->model()->rowCount(); }
  QString shown(int row, int column) const {
    return tree->model()->index(row, column).data().toString();
  }

  TempDir temp;
  DialogScript script;
  QWidget root;
  // Built after root so that the window can attach its widgets to it; the member order here is
  // what makes that hold.
  TarivoApp app{&root};
  QLineEdit* query = nullptr;
  QCheckBox* strict = nullptr;
  QLabel* status = nullptr;
  QTreeView* tree = nullptr;
  QPlainTextEdit* detail = nullptr;
  QPushButton* upload_button = nullptr;
  QPushButton* export_button = nullptr;
  QPushButton* copy_button = nullptr;
};

// ---- Start state and layout ----

TEST_F(WindowTest, StartsEmptyWithStrictModeOn) {
  // The lookups in the fixture return nullptr for a missing object name; this guards every later
  // use of the pointers.
  ASSERT_TRUE(query && strict && status && tree && detail && upload_button && export_button &&
              copy_button);
  EXPECT_EQ(app.query, query);
  EXPECT_EQ(app.strict, strict);
  EXPECT_EQ(app.status, status);
  EXPECT_EQ(app.tree, tree);
  EXPECT_EQ(app.detail, detail);
  EXPECT_EQ(app.root, &root);
  // The window starts at its designed size of 1100 by 720 when the screen has room for it.
  EXPECT_EQ(root.windowTitle(), "Tarivo");
  EXPECT_EQ(root.size(), QSize(1100, 720));
  EXPECT_EQ(status->text(), "Upload Excel to begin.");
  EXPECT_TRUE(strict->isChecked());
  EXPECT_EQ(strict->text(), "Strict whole-word (Press Enter)");
  EXPECT_EQ(upload_button->text(), "Upload Excel");
  EXPECT_EQ(export_button->text(), "Export Results");
  EXPECT_EQ(copy_button->text(), "Copy Selected");
  EXPECT_EQ(root.findChild<QLabel*>("search_label")->text(), "Search:");
  EXPECT_EQ(root.findChild<QLabel*>("caption")->text(), "Tarivo");
  EXPECT_TRUE(query->text().isEmpty());
  EXPECT_EQ(shown_rows(), 0);
  EXPECT_TRUE(detail->toPlainText().isEmpty());
  EXPECT_TRUE(app.df.empty());
  EXPECT_TRUE(app.results.empty());
}

TEST(InitialWindowSize, IsTheDesignedSizeWhereTheScreenHasRoomAndTheScreensOtherwise) {
  struct Case {
    const char* name;
    QSize available;
    QSize expected;
  };
  // Each dimension is the smaller of the designed and the available size, on its own: for "narrow
  // but tall" the width is min(1100, 1000) = 1000 and the height min(720, 900) = 720.
  const Case cases[] = {
      {"full HD", {1920, 1050}, {1100, 720}},
      {"exactly the designed size", {1100, 720}, {1100, 720}},
      {"a netbook", {1024, 570}, {1024, 570}},
      {"narrow but tall", {1000, 900}, {1000, 720}},
      {"wide but short", {1366, 600}, {1100, 600}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(initial_window_size(c.available), c.expected);
  }
}

TEST(InitialWindowGeometry, FitsTheFrameIntoTheFreeAreaAndCentresIt) {
  struct Case {
    const char* name;
    QRect available;
    QMargins frame;
    QRect expected;
  };
  // For full HD the window plus frame is 1102 by 743; centred in 1920 by 1050 from y = 30 it
  // starts at x = 409, y = 183, and the client area sits inside the frame at 410, 205. On 1024 by
  // 600 the frame cannot fit around 1100 by 720, so the client takes what the frame leaves, 1022
  // by 577.
  const Case cases[] = {
      {"full HD with a panel at the top",
       {0, 30, 1920, 1050},
       {1, 22, 1, 1},
       {410, 205, 1100, 720}},
      {"1024 by 600 under a title bar of 22", {0, 0, 1024, 600}, {1, 22, 1, 1}, {1, 22, 1022, 577}},
      {"no frame", {0, 0, 1024, 600}, {}, {0, 0, 1024, 600}},
      {"a second screen to the right", {1920, 0, 1280, 800}, {2, 30, 2, 2}, {2010, 54, 1100, 720}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QRect placed = initial_window_geometry(c.available, c.frame);
    EXPECT_EQ(placed, c.expected);
    // The frame margins are added back to the placed client rectangle to get the outer window,
    // which must lie wholly in the free area.
    EXPECT_TRUE(c.available.contains(placed.marginsAdded(c.frame))) << "the frame is on screen";
  }
}

TEST_F(WindowTest, ControlsNeitherOverlapNorShrinkBelowTheirMinimumAtAnySize) {
  // Twenty rows so that the check on the eighth visible row below has rows to look at.
  app.show_results(numbered_catalogue(20));
  // Asking for 1 by 1 makes the window stop at its minimum size, which is then read back as the
  // smallest size to test.
  root.resize(1, 1);
  QApplication::processEvents();
  const QSize minimum = root.size();
  EXPECT_EQ(minimum, root.minimumSize()) << "the window stops at its minimum size";
  EXPECT_LT(minimum.width(), 900);
  EXPECT_LE(minimum.height(), 600) << "a 1024 by 600 screen takes the window";

  const char* const names[] = {"caption", "status", "upload_button", "search_label",
                               "query",   "strict", "export_button", "copy_button",
                               "tree",    "detail"};
  // Every combination of four widths and two heights is laid out, down to the minimum in both.
  for (const int width : {1100, 1024, 900, minimum.width()}) {
    for (const int height : {720, minimum.height()}) {
      SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
      root.resize(width, height);
      QApplication::processEvents();
      ASSERT_EQ(root.size(), QSize(width, height));
      std::vector<std::pair<std::string, QRect>> placed;
      for (const char* name : names) {
        auto* widget = root.findChild<QWidget*>(name);
        ASSERT_NE(widget, nullptr) << name;
        ASSERT_TRUE(widget->isVisible()) << name;
        // Maps the widget's origin into root coordinates so all the rectangles compare in one
        // coordinate system.
        const QRect rect(widget->mapTo(&root, QPoint(0, 0)), widget->size());
        EXPECT_TRUE(root.rect().contains(rect)) << name << " is cut off";
        // A minimum the window sets itself stands in for the widget's own hint, as in a layout.
        const QSize least(
            widget->minimumWidth() > 0 ? widget->minimumWidth() : widget->minimumSizeHint().width(),
            widget->minimumHeight() > 0 ? widget->minimumHeight()
                                        : widget->minimumSizeHint().height());
        EXPECT_GE(widget->width(), least.width()) << name;
        EXPECT_GE(widget->height(), least.height()) << name;
        // Each widget is checked against those placed before it, so every pair is checked once.
        for (const auto& [other, other_rect] : placed) {
          EXPECT_FALSE(rect.intersects(other_rect)) << name << " overlaps " << other;
        }
        placed.emplace_back(name, rect);
      }
      // At least eight rows of the list are in view.
      const QRect eighth = tree->visualRect(tree->model()->index(7, 0));
      EXPECT_LE(eighth.bottom(), tree->viewport()->height() - 1);
    }
  }
}

TEST_F(WindowTest, AShortWindowShrinksTheDetailBoxBeforeTheList) {
  app.show_results(numbered_catalogue(20));
  // The line spacing sets the units of the checks: at least six lines of the detail box on a tall
  // window, three at the least.
  const int line = detail->fontMetrics().lineSpacing();
  QApplication::processEvents();
  const int tall_detail = detail->height();
  const int tall_list = tree->height();
  EXPECT_GE(tall_detail, 6 * line) << "six lines on a tall window";
  root.resize(root.width(), 1);
  QApplication::processEvents();
  EXPECT_LT(detail->height(), tall_detail);
  EXPECT_GE(detail->height(), 3 * line) << "three lines at the least";
  EXPECT_LT(tree->height(), tall_list);
  // Grown back a little, the detail box takes its lines first.
  root.resize(root.width(), root.height() + (tall_detail - detail->height()));
  QApplication::processEvents();
  EXPECT_EQ(detail->height(), tall_detail);
}

TEST_F(WindowTest, TheHorizontalScrollBarShowsOnlyWhenItCanScroll) {
  app.show_results(numbered_catalogue(20));
  root.resize(1, 1);
  QApplication::processEvents();
  const int narrowest = root.width();
  for (const int width : {1600, 1100, 900, narrowest}) {
    SCOPED_TRACE(width);
    root.resize(width, 720);
    QApplication::processEvents();
    const QScrollBar* bar = tree->horizontalScrollBar();
    // The bar is shown exactly when its range is above zero, at every width down to the narrowest.
    EXPECT_EQ(bar->isVisible(), bar->maximum() > 0);
    // The header's full width never exceeds what the viewport shows plus what the bar can scroll,
    // so no column is out of reach.
    EXPECT_LE(tree->header()->length(), tree->viewport()->width() + bar->maximum());
  }
}

TEST_F(WindowTest, TheDescriptionColumnTakesTheSpareWidth) {
  for (const int width : {1100, 1300, 1600}) {
    SCOPED_TRACE(width);
    root.resize(width, 720);
    QApplication::processEvents();
    // Codes and rates have fixed 100-pixel columns, so the description gets the viewport width
    // less 200: a 1060-pixel viewport gives it 860.
    EXPECT_EQ(tree->columnWidth(0), 100);
    EXPECT_EQ(tree->columnWidth(2), 100);
    EXPECT_EQ(tree->columnWidth(1), tree->viewport()->width() - 200);
  }
}

TEST_F(WindowTest, LaysOutTheListAndFontsAsDesigned) {
  EXPECT_FALSE(tree->rootIsDecorated());
  EXPECT_TRUE(tree->uniformRowHeights());
  EXPECT_EQ(tree->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_EQ(tree->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(tree->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
  EXPECT_EQ(tree->columnWidth(0), 100);
  EXPECT_GE(tree->columnWidth(1), 800);
  EXPECT_EQ(tree->columnWidth(2), 100);
  EXPECT_EQ(tree->model()->headerData(1, Qt::Horizontal).toString(), "Description");

  const QFont caption = root.findChild<QLabel*>("caption")->font();
  EXPECT_EQ(caption.family(), "Segoe UI");
  EXPECT_EQ(caption.pointSize(), 16);
  EXPECT_TRUE(caption.bold());
  EXPECT_EQ(query->font().family(), "Segoe UI");
  EXPECT_EQ(query->font().pointSize(), 11);
  EXPECT_EQ(detail->font().family(), "Segoe UI");
  EXPECT_EQ(detail->font().pointSize(), 10);

  // The bands stack in order and the list takes the height that is left.
  const int header_bottom = root.findChild<QWidget*>("header")->geometry().bottom();
  const QRect controls = root.findChild<QWidget*>("controls")->geometry();
  // The bands stack downward: the header ends by the controls' top, the controls end above the
  // list, and the list ends above the detail box.
  EXPECT_LT(header_bottom, controls.top() + 1);
  EXPECT_LT(controls.bottom(), tree->geometry().top());
  EXPECT_LT(tree->geometry().bottom(), detail->geometry().top());
  EXPECT_EQ(tree->geometry().left(), 12);
  EXPECT_EQ(detail->geometry().left(), 12);
  // QRect::bottom is top + height - 1, so height - 1 - bottom is the gap in pixels below the
  // detail box: 12 at the designed size and still 12 at 1300 by 900.
  EXPECT_EQ(root.height() - 1 - detail->geometry().bottom(), 12);
  // Export sits directly left of Copy, which is the rightmost widget, 5 from the edge.
  EXPECT_EQ(copy_button->geometry().right(), root.width() - 1 - 5);
  // Export's right edge plus one is its first pixel outside; five more pixels reach Copy's left
  // edge.
  EXPECT_EQ(export_button->geometry().right() + 1 + 5, copy_button->geometry().left());

  root.resize(1300, 900);
  QApplication::processEvents();
  EXPECT_GT(tree->height(), 0);
  EXPECT_EQ(root.height() - 1 - detail->geometry().bottom(), 12);
}

// ---- Upload ----

TEST_F(WindowTest, UploadLoadsTheCatalogueAndShowsASample) {
  write_workbook(temp / "codes.xlsx", CATALOGUE);
  script.answer(qstring(temp / "codes.xlsx"));
  script.answer(QString());
  // Starts true so that the check below fails if the success box never opens.
  QString status_while_box_open;
  bool busy_while_box_open = true;
  // Called for each dialog request before it is answered; only the success box records, so the
  // values are those in effect while the box is open.
  script.on_request = [&](const DialogRequest& request) {
    if (request.kind != Kind::INFORMATION) return;
    status_while_box_open = status->text();
    busy_while_box_open = QApplication::overrideCursor() != nullptr;
  };
  // The detail text and the query are set by hand to check that an upload leaves both untouched.
  detail->setPlainText("kept");
  query->setText("kept too");
  QTest::mouseClick(upload_button, Qt::LeftButton);

  ASSERT_EQ(script.requests().size(), 2u);
  const DialogRequest& open = script.requests()[0];
  EXPECT_EQ(open.kind, Kind::OPEN_FILE);
  EXPECT_EQ(open.title, "Select Excel File");
  EXPECT_EQ(open.filter, "Excel Files (*.xlsx *.xls)");
  const DialogRequest& box = script.requests()[1];
  EXPECT_EQ(box.kind, Kind::INFORMATION);
  EXPECT_EQ(box.title, "Upload Successful");
  // The sample holds the first five rows with descriptions in lower case and columns padded to
  // their widest entry; the empty rate of 0404 is shown as "nan".
  EXPECT_EQ(box.text,
            "Loaded 9 rows.\n\nSample:\n"
            "HSN     Description          Rate\n"
            "0401    live horses          18%\n"
            "0402    milk and cream       5%\n"
            "040210  skimmed milk powder  5%\n"
            "0403    buttermilk           12%\n"
            "0404    whey, milky drinks   nan");
  // While the box is open the status reports the load; once the box closes it reads "No matches
  // found." because nothing has been searched yet.
  EXPECT_EQ(status_while_box_open, "Loaded 9 valid rows from Excel.");
  EXPECT_FALSE(busy_while_box_open) << "the busy cursor ends with the load";
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);

  EXPECT_EQ(app.df.size(), 9u);
  EXPECT_EQ(status->text(), "No matches found.");
  EXPECT_EQ(shown_rows(), 0);
  EXPECT_TRUE(app.results.empty());
  EXPECT_EQ(detail->toPlainText(), "kept");
  EXPECT_EQ(query->text(), "kept too");
}

TEST_F(WindowTest, UploadPutsTheLoadReportBehindShowDetails) {
  std::vector<std::vector<std::string>> rows = CATALOGUE;
  // Four rows are appended: no digit run, a five-digit run, an empty code cell, and a duplicate of
  // 0401. With the header as row 1, the nine catalogue rows are rows 2 to 10, so the new ones are
  // rows 11 to 14; 13 data rows are read, 3 dropped and 10 kept, the duplicate among them.
  rows.push_back({"N/A", "no code"});
  rows.push_back({"12345", "five digits"});
  rows.push_back({"", "no code cell"});
  rows.push_back({"0401", "live horses again"});
  upload(rows);
  const DialogRequest& box = script.requests()[1];
  EXPECT_EQ(box.title, "Upload Successful");
  EXPECT_TRUE(box.text.startsWith("Loaded 10 rows.\n\nSample:\nHSN     Description"))
      << box.text.toStdString();
  const QString details =
      "Data rows read: 13\n"
      "Rows kept: 10\n"
      "Rows dropped: 3\n"
      "  No code cell: 1 (rows 13)\n"
      "  Only a 5- or 7-digit run in the code: 1 (rows 12)\n"
      "  No run of 4 to 8 digits in the code: 1 (rows 11)\n"
      "Codes that occur more than once: 1 (0401)\n"
      "Columns (header row 1):\n"
      "  Code: \"HSN Code\" (column A)\n"
      "  Description: \"Description of Goods\" (column B)\n"
      "  Rate: \"GST Rate (%)\" (column C)";
  EXPECT_EQ(box.details, details);
  // The box is built as the window would show it, to check that the details reach QMessageBox's
  // detailed text.
  const std::unique_ptr<QMessageBox> shown = build_message_box(&root, box);
  EXPECT_EQ(shown->detailedText(), details);
  EXPECT_EQ(shown->windowTitle(), "Upload Successful");
  // Other boxes have no details.
  script.answer(QString());
  QTest::mouseClick(copy_button, Qt::LeftButton);
  EXPECT_EQ(build_message_box(&root, script.requests().back())->detailedText(), "");
}

TEST_F(WindowTest, ListMarksWhatEachSearchMatched) {
  upload(CATALOGUE);
  auto spans = [&](int row, int column) {
    // MATCH_SPANS_ROLE holds a list of spans per cell, each a start and a length in characters
    // within the shown text.
    return tree->model()->index(row, column).data(MATCH_SPANS_ROLE).value<QList<DisplaySpan>>();
  };
  query->setText("milk");
  press_return();
  ASSERT_EQ(codes(app.results), (std::vector<std::string>{"0402", "040210", "040590"}));
  // In "Milk and cream" the match starts at 0; in "Skimmed milk powder" it starts at 8, after
  // "Skimmed ", and is 4 long.
  EXPECT_EQ(spans(0, 1), (QList<DisplaySpan>{{0, 4}}));  // "Milk and cream"
  EXPECT_EQ(spans(1, 1), (QList<DisplaySpan>{{8, 4}}));  // "Skimmed milk powder"
  EXPECT_EQ(spans(0, 0), QList<DisplaySpan>{});

  // "04.." is taken as a pattern, so each code matches on its first four characters and column 0
  // carries one span of length 4.
  query->setText("04..");
  press_return();
  EXPECT_EQ(spans(0, 0), (QList<DisplaySpan>{{0, 4}})) << "the code's full match";

  set_strict(false);
  query->clear();
  type("m.lk");
  ASSERT_EQ(shown(2, 1), "Buttermilk");
  // In predictive mode "m.lk" matches "milk" inside "Buttermilk" at offset 6, after "Butter".
  EXPECT_EQ(spans(2, 1), (QList<DisplaySpan>{{6, 4}}));
  EXPECT_EQ(spans(4, 1), (QList<DisplaySpan>{{6, 4}})) << "Whey, milky drinks";

  // Rows shown by an upload, not by a search, carry no marks.
  upload(CATALOGUE);
  // Showing the whole catalogue directly, as opposed to as a search result, gives the list no
  // query to mark with.
  app.show_results(app.df);
  for (int row = 0; row < shown_rows(); ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(spans(row, 0), QList<DisplaySpan>{});
    EXPECT_EQ(spans(row, 1), QList<DisplaySpan>{});
  }
}

// A typed query is compiled once, for the rows and the marks alike: the list paints its marks
// with the very query that chose its rows.
TEST_F(WindowTest, EachSearchCompilesItsQueryOnceForTheRowsAndTheMarks) {
  upload(CATALOGUE);
  // Counts the shown rows whose code or description carries at least one mark.
  auto marked_rows = [&] {
    int marked = 0;
    for (int row = 0; row < shown_rows(); ++row) {
      const auto spans = [&](int column) {
        return tree->model()->index(row, column).data(MATCH_SPANS_ROLE).value<QList<DisplaySpan>>();
      };
      marked += !spans(0).isEmpty() || !spans(1).isEmpty();
    }
    return marked;
  };
  struct Step {
    const char* name;
    bool strict;
    std::function<void()> act;
  };
  const Step steps[] = {
      {"Return in strict mode", true,
       [&] {
         query->setText("milk");
         press_return();
       }},
      {"one key in predictive mode", false,
       [&] {
         query->setText("mil");
         // The field already holds "mil", so one key makes "milk" and its release runs one
         // predictive search.
         QTest::keyClick(query, 'k');
         settle(app);
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    set_strict(step.strict);
    // CompiledQuery keeps a count of compilations; the difference across one search is the number
    // of times that search compiled.
    const std::size_t before = CompiledQuery::compilations();
    step.act();
    ASSERT_GT(shown_rows(), 0);
    EXPECT_EQ(CompiledQuery::compilations() - before, 1u);
    // Painting the list and asking every cell for its marks compiles nothing more.
    tree->viewport()->grab();
    EXPECT_EQ(marked_rows(), shown_rows());
    EXPECT_EQ(CompiledQuery::compilations() - before, 1u);
  }
}

TEST_F(WindowTest, TooltipShowsTheRowsParentChain) {
  upload(CATALOGUE);
  query->setText("skimmed");
  press_return();
  ASSERT_EQ(codes(app.results), (std::vector<std::string>{"040210"}));
  // The parent 0402 comes first and the row itself follows, indented by two spaces.
  const QString chain = "0402  Milk and cream\n  040210  Skimmed milk powder";
  EXPECT_EQ(tree->model()->index(0, 0).data(Qt::ToolTipRole).toString(), chain);
  EXPECT_EQ(tree->model()->index(0, 1).data(Qt::ToolTipRole).toString(), chain);
  // The chain comes from the catalogue loaded last.
  upload({{"HSN", "Description"}, {"04", "dairy"}, {"040210", "skimmed milk powder"}});
  // The query "skimmed" is still in the field, so Return searches the new catalogue.
  press_return();
  EXPECT_EQ(tree->model()->index(0, 0).data(Qt::ToolTipRole).toString(),
            "040210  Skimmed milk powder");
}

TEST_F(WindowTest, UploadsTheShippedSampleCatalogue) {
  // The sample workbook is found relative to the test data folder, two levels up.
  const std::filesystem::path sample =
      tarivo::test_support::test_data_dir() / ".." / ".." / "examples" / "sample_catalogue.xlsx";
  ASSERT_TRUE(std::filesystem::exists(sample)) << sample;
  script.answer(qstring(sample));
  script.answer(QString());
  QTest::mouseClick(upload_button, Qt::LeftButton);
  ASSERT_EQ(script.requests().size(), 2u);
  EXPECT_EQ(script.requests()[1].title, "Upload Successful")
      << script.requests()[1].text.toStdString();
  EXPECT_GT(app.df.size(), 100u);
  // The first row's code, taken as a strict query, finds at least that row.
  query->setText(QString::fromStdString(std::string(app.df[0].hsn)));
  press_return();
  EXPECT_FALSE(app.results.empty());
}

TEST_F(WindowTest, UploadCancelledChangesNothing) {
  // An empty reply to the open-file dialog is a cancel: no load runs and no further box is asked.
  script.answer(QString());
  QTest::mouseClick(upload_button, Qt::LeftButton);
  EXPECT_EQ(script.requests().size(), 1u);
  EXPECT_EQ(status->text(), "Upload Excel to begin.");
  EXPECT_TRUE(app.df.empty());
}

TEST_F(WindowTest, UploadOfAWorkbookWithoutValidRowsLoadsAnEmptyCatalogue) {
  QStringList statuses;
  // Records the status at each dialog request; the second entry is the status while the result box
  // is open.
  script.on_request = [&](const DialogRequest&) { statuses << status->text(); };
  upload({{"Description", "Rate"}, {"live horses", "18%"}});
  ASSERT_EQ(script.requests().size(), 2u);
  // The workbook has no code column, so every row is dropped and the load still succeeds with zero
  // rows.
  EXPECT_TRUE(script.requests()[1].text.startsWith("Loaded 0 rows.\n\nSample:\n"));
  EXPECT_EQ(statuses.value(1), "Loaded 0 valid rows from Excel.");
  EXPECT_EQ(status->text(), "No matches found.");
  EXPECT_TRUE(app.df.empty());
}

TEST_F(WindowTest, FailedUploadKeepsTheEarlierCatalogueListAndDetail) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    // The text the reader itself produces is not fixed here, so only its presence is checked.
    std::string message;  // empty: the reader's own message, whatever its words
  };
  const Case cases[] = {
      {"no description column",
       [](const std::filesystem::path& path) {
         write_workbook(path, {{"HSN", "Rate"}, {"0401", "18%"}});
       },
       std::string(NO_DESCRIPTION_MESSAGE)},
      {"not a workbook", [](const std::filesystem::path& path) { std::ofstream(path) << "hello"; },
       ""},
      {"missing file", [](const std::filesystem::path&) {}, ""},
  };
  upload(CATALOGUE);
  // The field is empty here, so Return changes nothing; the search after it is the one that fills
  // the list.
  press_return();  // nothing typed yet: fills nothing
  type("milk");
  press_return();
  ASSERT_GT(shown_rows(), 0);
  click_row(0);
  const QString detail_before = detail->toPlainText();
  // A copy of the results is kept to compare after each failed load, which must leave them equal.
  const HsnTable results_before = app.results;
  ASSERT_FALSE(detail_before.isEmpty());

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path path = temp / (std::string(c.name) + ".xlsx");
    c.make(path);
    const std::size_t before = script.requests().size();
    script.answer(qstring(path));
    script.answer(QString());
    QTest::mouseClick(upload_button, Qt::LeftButton);
    ASSERT_EQ(script.requests().size(), before + 2);
    const DialogRequest& box = script.requests().back();
    EXPECT_EQ(box.kind, Kind::FAILURE);
    EXPECT_EQ(box.title, "Load Error");
    if (c.message.empty()) {
      EXPECT_FALSE(box.text.isEmpty());
    } else {
      EXPECT_EQ(box.text.toStdString(), c.message);
    }
    EXPECT_EQ(status->text(), "Failed to load Excel. Please check column headers.");
    // Each failed load is checked for the same untouched catalogue of nine rows, list and detail.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "a failed load restores the cursor";
    EXPECT_EQ(app.df.size(), 9u);
    EXPECT_EQ(app.results, results_before);
    EXPECT_EQ(shown_rows(), static_cast<int>(results_before.size()));
    EXPECT_EQ(detail->toPlainText(), detail_before);
  }
  // The earlier catalogue still answers.
  query->clear();
  type("computers");
  press_return();
  EXPECT_EQ(codes(app.results), std::vector<std::string>{"847130"});
}

// ---- Search triggers ----

TEST_F(WindowTest, StrictModeSearchesOnlyOnReturn) {
  upload(CATALOGUE);
  // In strict mode keys only edit the text; the list stays empty until Return.
  type("milk");
  EXPECT_EQ(shown_rows(), 0);
  EXPECT_EQ(status->text(), "No matches found.");
  press_return();
  EXPECT_EQ(codes(app.results), (std::vector<std::string>{"0402", "040210", "040590"}));
  EXPECT_EQ(shown_rows(), 3);
  EXPECT_EQ(status->text(), "Found 3 matching rows.");
  EXPECT_EQ(shown(0, 0), "0402");
}

TEST_F(WindowTest, PredictiveModeFollowsEveryKeyRelease) {
  upload(CATALOGUE);
  set_strict(false);
  EXPECT_EQ(status->text(), "No matches found.") << "ticking the box starts no search";
  for (const QString prefix : {"m", "mi", "mil"}) {
    SCOPED_TRACE(prefix.toStdString());
    // Each step sends only the last character of the prefix, since the field keeps what the
    // earlier steps typed.
    QTest::keyClick(query, prefix.back().toLatin1());
    settle(app);
    // The window's result is compared with the core predictive search run directly on the same
    // catalogue.
    EXPECT_EQ(app.results, search_predictive(app.df, prefix.toStdString()));
    EXPECT_EQ(status->text(), QString("Found %1 matching rows.").arg(app.results.size()));
  }

  // A key that changes no text starts no search: the list keeps what it shows (each case first
  // empties it, so a search would show). A key that changes the text searches.
  struct Case {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* text_after;
    bool searches;
  };
  const Case cases[] = {
      {"Shift", Qt::Key_Shift, Qt::ShiftModifier, "mil", false},
      {"Left arrow", Qt::Key_Left, {}, "mil", false},
      {"Delete at the end", Qt::Key_Delete, {}, "mil", false},
      {"Ctrl+A", Qt::Key_A, Qt::ControlModifier, "mil", false},
      {"Backspace", Qt::Key_Backspace, {}, "mi", true},
      {"Shift after Backspace", Qt::Key_Shift, Qt::ShiftModifier, "mi", false},
  };
  // All cases start from "mil" with the cursor at its end, so Delete at the end removes nothing
  // and only Backspace changes the text.
  query->setText("mil");
  query->setCursorPosition(query->text().size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    query->deselect();
    query->setCursorPosition(query->text().size());
    // Empties the list before each key, so a search the key started would be seen as a non-empty
    // result.
    app.show_results(HsnTable());
    QTest::keyClick(query, c.key, c.modifiers);
    // searching() is read right after the key, before settle, to catch whether the key started a
    // search at all.
    EXPECT_EQ(app.searching(), c.searches);
    settle(app);
    EXPECT_EQ(query->text(), c.text_after);
    // A key that searched must leave the predictive result for the new text; one that did not
    // leaves the emptied list.
    EXPECT_EQ(app.results, c.searches ? search_predictive(app.df, c.text_after) : HsnTable());
  }
}

TEST_F(WindowTest, ReturnShowsTheStrictResultThenItsReleaseThePredictiveOne) {
  upload(CATALOGUE);
  set_strict(false);
  query->setText("milk");
  const HsnTable strict_result = search_exact(app.df, "milk");
  const HsnTable predictive_result = search_predictive(app.df, "milk");
  // The two searches must differ on "milk", or the press and release below would not show which
  // search ran.
  ASSERT_NE(strict_result, predictive_result) << "the fixture must tell the two apart";

  // The press runs the strict search and the release, a key release in predictive mode, runs the
  // predictive one; the result is read between the two.
  QTest::keyPress(query, Qt::Key_Return);
  settle(app);
  EXPECT_EQ(app.results, strict_result);
  QTest::keyRelease(query, Qt::Key_Return);
  settle(app);
  EXPECT_EQ(app.results, predictive_result);
}

TEST_F(WindowTest, KeypadEnterRunsTheStrictSearchToo) {
  upload(CATALOGUE);
  query->setText("milk");
  // The keypad modifier marks Enter as the keypad key; it must run the same strict search as
  // Return.
  QTest::keyPress(query, Qt::Key_Enter, Qt::KeypadModifier);
  settle(app);
  EXPECT_EQ(app.results, search_exact(app.df, "milk"));
  // The release is sent so no key is left held; its result is not checked here.
  QTest::keyRelease(query, Qt::Key_Enter, Qt::KeypadModifier);
}

TEST_F(WindowTest, EmptyOrBlankQueryEmptiesTheList) {
  upload(CATALOGUE);
  type("milk");
  press_return();
  ASSERT_GT(shown_rows(), 0);
  // A blank query of spaces counts as empty and clears the list in the same way.
  for (const QString text : {"", "   "}) {
    SCOPED_TRACE(text.toStdString());
    query->setText(text);
    press_return();
    EXPECT_EQ(shown_rows(), 0);
    EXPECT_TRUE(app.results.empty());
    EXPECT_EQ(status->text(), "No matches found.");
  }
}

TEST_F(WindowTest, ReturnBeforeAnyUploadFindsNothing) {
  type("milk");
  press_return();
  EXPECT_EQ(status->text(), "No matches found.");
  EXPECT_EQ(shown_rows(), 0);
}

TEST_F(WindowTest, InvalidPatternChangesNothingAndReportsOnStandardError) {
  upload(CATALOGUE);
  set_strict(false);
  type("milk");
  click_row(0);
  const HsnTable before = app.results;
  const QString status_before = status->text();
  const QString detail_before = detail->toPlainText();
  ASSERT_FALSE(before.empty());

  ::testing::internal::CaptureStderr();
  // The field holds "milk", so typing "(" makes "milk(", which fails to compile as a pattern.
  type("(");
  const std::string report = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(report, ::testing::StartsWith("Tarivo: on_typing failed: "));
  // Exactly one line per failed search is written.
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1) << report;
  EXPECT_EQ(app.results, before);
  EXPECT_EQ(shown_rows(), static_cast<int>(before.size()));
  EXPECT_EQ(status->text(), status_before);
  EXPECT_EQ(detail->toPlainText(), detail_before);

  ::testing::internal::CaptureStderr();
  // Return in predictive mode runs the strict search, which also fails on "milk(" and reports
  // under its own handler's name.
  QTest::keyPress(query, Qt::Key_Return);
  settle(app);
  const std::string enter_report = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(enter_report, ::testing::StartsWith("Tarivo: on_enter failed: "));
  EXPECT_EQ(app.results, before);
  ::testing::internal::CaptureStderr();
  // The release runs the predictive search, which fails again; its report is captured and
  // discarded.
  QTest::keyRelease(query, Qt::Key_Return);
  settle(app);
  ::testing::internal::GetCapturedStderr();

  // Typing on to a valid pattern brings the list back.
  type("k)");
  EXPECT_EQ(query->text(), "milk(k)");
  EXPECT_EQ(app.results, search_predictive(app.df, "milk(k)"));
}

TEST_F(WindowTest, ListShowsStripesByRowNumberAndCapitalisedDescriptions) {
  upload(CATALOGUE);
  type("milk");
  press_return();  // rows 1, 2 and 8 of the catalogue
  ASSERT_EQ(shown_rows(), 3);
  // The stripe follows the row's position in the catalogue, not in the list: list rows 1 and 2
  // share a colour although they are neighbours.
  const char* expected_colours[] = {"#ffffff", "#f6f8fa", "#f6f8fa"};
  const char* expected_descriptions[] = {"Milk and cream", "Skimmed milk powder", "Toned milk"};
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(tree->model()->index(row, 1).data(Qt::BackgroundRole).value<QColor>(),
              QColor(expected_colours[row]));
    EXPECT_EQ(shown(row, 1), expected_descriptions[row]);
  }
  // The stored description stays as loaded; only the list capitalises its first letter.
  EXPECT_EQ(app.results[0].description, "milk and cream");
  // The stripes reach the screen: the pixel in the middle of each row has its row's colour.
  const QImage image = tree->viewport()->grab().toImage();
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    // The pixel is taken 2 pixels in from the right edge of the rate cell, where no text is drawn.
    const QRect rect = tree->visualRect(tree->model()->index(row, 2));
    EXPECT_EQ(QColor(image.pixel(rect.right() - 2, rect.center().y())),
              QColor(expected_colours[row]));
  }
}

TEST_F(WindowTest, OneRowResultSaysRowsAnyway) {
  upload(CATALOGUE);
  type("computers");
  press_return();
  // The status uses "rows" whatever the count.
  EXPECT_EQ(status->text(), "Found 1 matching rows.");
}

// ---- Detail and copy ----

TEST_F(WindowTest, SelectingARowShowsItAndCopyPutsItOnTheClipboard) {
  struct Case {
    const char* name;
    const char* query;
    const char* detail;
    const char* line;
  };
  // A catalogue without a rate column has an empty rate in every row.
  const std::vector<std::vector<std::string>> without_rates = {
      {"HSN", "Description"}, {"0401", "live horses"}, {"040590", "TONED milk"}};
  const Case cases[] = {
      {"full row", "horses", "HSN: 0401\nRate: 18%\n\nDescription:\nLive horses",
       "HSN: 0401 | Rate: 18% | Description: Live horses"},
      {"missing rate cell", "toned", "HSN: 040590\nRate: nan\n\nDescription:\nToned milk",
       "HSN: 040590 | Rate: nan | Description: Toned milk"},
      {"empty rate", "toned", "HSN: 040590\nRate: \n\nDescription:\nToned milk",
       "HSN: 040590 | Rate:  | Description: Toned milk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case uploads, which queues its own two answers; the first two cases use the shared
    // catalogue.
    upload(std::string(c.name) == "empty rate" ? without_rates : CATALOGUE);
    query->setText(c.query);
    press_return();
    ASSERT_EQ(shown_rows(), 1);
    click_row(0);
    EXPECT_EQ(detail->toPlainText(), c.detail);
    // The copied line joins the same fields as the detail, separated by " | ".
    QTest::mouseClick(copy_button, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), c.line);
    EXPECT_EQ(status->text(), "Copied selected row to clipboard.");
  }
}

TEST_F(WindowTest, CopyWithNothingSelectedAsksForASelection) {
  upload(CATALOGUE);
  type("milk");
  press_return();
  // A known clipboard text shows whether the copy wrote anything.
  QGuiApplication::clipboard()->setText("before");
  const QString status_before = status->text();
  script.answer(QString());
  QTest::mouseClick(copy_button, Qt::LeftButton);
  // The open-file dialog and the success box of the upload come first, so the copy box is the
  // third request.
  ASSERT_EQ(script.requests().size(), 3u);
  EXPECT_EQ(script.requests().back().kind, Kind::INFORMATION);
  EXPECT_EQ(script.requests().back().title, "Copy");
  EXPECT_EQ(script.requests().back().text, "Please select a row to copy.");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
  EXPECT_EQ(status->text(), status_before);
}

TEST_F(WindowTest, SeveralSelectedRowsUseTheTopmost) {
  upload(CATALOGUE);
  type("milk");
  press_return();
  ASSERT_EQ(shown_rows(), 3);
  click_row(2);
  // The Control-click adds row 1 to the selection that row 2 started.
  click_row(1, Qt::ControlModifier);
  ASSERT_EQ(tree->selectionModel()->selectedRows().size(), 2);
  // The detail and the copy follow the row nearest the top, row 1, though row 2 was selected
  // first.
  EXPECT_EQ(detail->toPlainText(), "HSN: 040210\nRate: 5%\n\nDescription:\nSkimmed milk powder");
  QTest::mouseClick(copy_button, Qt::LeftButton);
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            "HSN: 040210 | Rate: 5% | Description: Skimmed milk powder");
}

TEST_F(WindowTest, DetailSurvivesANewSearchAndAClearedSelection) {
  upload(CATALOGUE);
  type("horses");
  press_return();
  ASSERT_EQ(shown_rows(), 1);
  click_row(0);
  const QString shown_detail = detail->toPlainText();
  ASSERT_FALSE(shown_detail.isEmpty());
  // Clearing the selection, a search with a result and a search without one all leave the detail
  // as it was.
  tree->clearSelection();
  EXPECT_EQ(detail->toPlainText(), shown_detail);
  query->setText("computers");
  press_return();
  EXPECT_EQ(detail->toPlainText(), shown_detail);
  query->setText("nothing like it");
  press_return();
  EXPECT_EQ(detail->toPlainText(), shown_detail);
}

// ---- Export ----

struct ReadBack {
  std::vector<std::vector<CellValue>> rows;
};

ReadBack read_back(const std::filesystem::path& path) {
  ReadBack back;
  // The reader calls back once per worksheet row. Cells beyond the third column are dropped, and a
  // column with no cell keeps a default-constructed value.
  read_first_worksheet(path, [&](const SheetRow& row) {
    std::vector<CellValue> cells(3);
    for (const SheetCell& cell : row.cells) {
      if (cell.column < 3) cells[cell.column] = cell.value;
    }
    back.rows.push_back(cells);
  });
  return back;
}

TEST_F(WindowTest, ExportBeforeAnyUploadSaysThereIsNoData) {
  // With no catalogue loaded, export asks for no file and shows only a box, which the empty answer
  // closes.
  script.answer(QString());
  QTest::mouseClick(export_button, Qt::LeftButton);
  ASSERT_EQ(script.requests().size(), 1u);
  EXPECT_EQ(script.requests()[0].kind, Kind::INFORMATION);
  EXPECT_EQ(script.requests()[0].title, "Export");
  EXPECT_EQ(script.requests()[0].text, "No data to export.");
}

TEST_F(WindowTest, ExportAfterAnUploadWithoutRowsSaysThereIsNoData) {
  // The workbook has no code column, so the upload loads no rows and export finds nothing to
  // write.
  upload({{"Description"}, {"live horses"}});
  script.answer(QString());
  QTest::mouseClick(export_button, Qt::LeftButton);
  EXPECT_EQ(script.requests().back().text, "No data to export.");
}

TEST_F(WindowTest, ExportWritesTheResultsOrTheWholeCatalogue) {
  struct Case {
    const char* name;
    const char* query;  // nullptr: no search after the upload
    std::size_t expected_rows;
  };
  // The cases run in order on one catalogue, so each search replaces the last; the last search
  // finds nothing and empties the results, so the whole catalogue is written again.
  const Case cases[] = {
      {"after the upload: the whole catalogue", nullptr, 9},
      {"after a search with rows: those rows", "milk", 3},
      {"one row", "computers", 1},
      {"after a search that found nothing: the whole catalogue", "nothing like it", 9},
  };
  upload(CATALOGUE);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.query != nullptr) {
      query->setText(c.query);
      press_return();
    }
    // What export writes: the shown results, or the whole catalogue when there are none.
    const HsnTable expected = app.results.empty() ? app.df : app.results;
    ASSERT_EQ(expected.size(), c.expected_rows);
    const std::filesystem::path path = temp / (std::string(c.name) + ".xlsx");
    const std::size_t before = script.requests().size();
    // The save dialog gets the path, and the success box the empty answer.
    script.answer(qstring(path));
    script.answer(QString());
    QTest::mouseClick(export_button, Qt::LeftButton);
    ASSERT_EQ(script.requests().size(), before + 2);

    const DialogRequest& save = script.requests()[before];
    EXPECT_EQ(save.kind, Kind::SAVE_FILE);
    // The save dialog is asked for with no title.
    EXPECT_TRUE(save.title.isEmpty());
    EXPECT_EQ(save.filter, "Excel Files (*.xlsx)");
    EXPECT_EQ(save.default_suffix, "xlsx");
    const DialogRequest& box = script.requests()[before + 1];
    EXPECT_EQ(box.kind, Kind::INFORMATION);
    EXPECT_EQ(box.title, "Export Successful");
    EXPECT_EQ(box.text,
              QString("Exported %1 rows to:\n%2").arg(c.expected_rows).arg(qstring(path)));
    EXPECT_EQ(status->text(), QString("Exported %1 rows successfully.").arg(c.expected_rows));

    // Read back: the header, then every row as stored text cells.
    const ReadBack back = read_back(path);
    // One header row plus one row per exported table row.
    ASSERT_EQ(back.rows.size(), c.expected_rows + 1);
    EXPECT_EQ(back.rows[0], (std::vector<CellValue>{"HSN", "Description", "Rate"}));
    for (std::size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(expected[i].hsn);
      const std::vector<CellValue>& cells = back.rows[i + 1];
      EXPECT_EQ(cells[0], CellValue(expected[i].hsn));
      EXPECT_EQ(cells[1], CellValue(expected[i].description));
      // An empty rate may come back as a missing cell or as an empty text cell; both are accepted.
      if (expected[i].rate.empty()) {
        EXPECT_TRUE(cells[2].is_missing() || cells[2] == CellValue(""));
      } else {
        EXPECT_EQ(cells[2], CellValue(expected[i].rate));
      }
    }
  }
}

TEST_F(WindowTest, ExportCancelledChangesNothing) {
  upload(CATALOGUE);
  const QString status_before = status->text();
  script.answer(QString());
  QTest::mouseClick(export_button, Qt::LeftButton);
  EXPECT_EQ(script.requests().back().kind, Kind::SAVE_FILE);
  EXPECT_EQ(status->text(), status_before);
  // The upload wrote codes.xlsx into this folder, so the only entry may be that file; a cancelled
  // export adds none.
  EXPECT_TRUE(std::filesystem::is_empty(temp.path()) ||
              std::distance(std::filesystem::directory_iterator(temp.path()),
                            std::filesystem::directory_iterator()) == 1);
}

TEST_F(WindowTest, FailedExportShowsTheSystemsReasonAndKeepsWhatWasThere) {
  upload(CATALOGUE);
  type("milk");
  press_return();
  const QString status_before = status->text();

  struct Case {
    const char* name;
    std::filesystem::path target;
    const char* reason;
  };
  // "taken" is made a folder with something inside, so writing to it as a file fails.
  std::filesystem::create_directories(temp / "taken" / "inside");
  const Case cases[] = {
      {"target is a folder", temp / "taken", std::strerror(EISDIR)},
      {"folder does not exist", temp / "no such folder" / "out.xlsx", std::strerror(ENOENT)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    script.answer(qstring(c.target));
    script.answer(QString());
    QTest::mouseClick(export_button, Qt::LeftButton);
    const DialogRequest& box = script.requests().back();
    EXPECT_EQ(box.kind, Kind::FAILURE);
    EXPECT_EQ(box.title, "Export Error");
    // The message quotes the target path and ends with the system's reason and a full stop.
    EXPECT_EQ(box.text.toStdString(),
              "Couldn't write \"" + c.target.string() + "\": " + c.reason + ".");
    EXPECT_EQ(status->text(), status_before);
  }
  EXPECT_TRUE(std::filesystem::is_directory(temp / "taken" / "inside"));
  // No temporary file is left beside the target.
  std::vector<std::string> left;
  // Only the uploaded workbook and the folder remain; "no such folder" was never created.
  for (const auto& entry : std::filesystem::directory_iterator(temp.path())) {
    left.push_back(entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"codes.xlsx", "taken"}));
}

// ---- Focus and keys ----

class FocusTest : public WindowTest {
 protected:
  // Focus changes only take effect in an active window, so each focus test waits for activation
  // first.
  FocusTest() {
    root.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&root));
  }
  QString focused() const {
    // An empty name when no widget has focus, so the comparisons fail instead of crashing.
    return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
  }
};

TEST_F(FocusTest, AnUploadLeavesTheFocusInTheSearchField) {
  // Focus starts on the upload button, so leaving it in the search field is the upload's own
  // doing.
  upload_button->setFocus();
  upload(CATALOGUE);
  EXPECT_EQ(focused(), "query");
  // A query typed at once is searched.
  type("milk");
  press_return();
  EXPECT_EQ(shown_rows(), 3);
}

TEST_F(FocusTest, AFailedUploadLeavesTheFocusWhereItWas) {
  upload_button->setFocus();
  // missing.xlsx is never written, so this load fails.
  script.answer(qstring(temp / "missing.xlsx"));
  script.answer(QString());
  QTest::mouseClick(upload_button, Qt::LeftButton);
  EXPECT_EQ(script.requests().back().title, "Load Error");
  EXPECT_EQ(focused(), "upload_button");
}

TEST_F(FocusTest, TabWalksTheControlsInOrderAndLeavesTheDetailBox) {
  upload(CATALOGUE);
  detail->setPlainText("kept");
  // From the search field, Tab visits these in order and comes round to the field again.
  const QStringList forward = {"strict", "export_button", "copy_button", "tree",
                               "detail", "upload_button", "query"};
  query->setFocus();
  for (const QString& next : forward) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(focused(), next);
  }
  detail->setFocus();
  // Shift+Tab from the detail box moves focus back to the list instead of typing into the box.
  QTest::keyClick(detail, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(focused(), "tree");
  EXPECT_EQ(detail->toPlainText(), "kept") << "Tab typed nothing into the detail box";
}

TEST_F(FocusTest, EveryControlThatTakesTheFocusShowsIt) {
  upload(CATALOGUE);
  type("milk");
  press_return();
  const char* const names[] = {"upload_button", "query", "strict", "export_button",
                               "copy_button",   "tree",  "detail"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    auto* widget = root.findChild<QWidget*>(name);
    // Each control must accept focus from the keyboard, or there is no focus to show.
    ASSERT_NE(widget->focusPolicy() & Qt::TabFocus, 0);
    upload_button->setFocus();
    // Focus is first moved away from the control under test; for the upload button itself, it goes
    // to the copy button.
    if (widget == upload_button) copy_button->setFocus();
    QApplication::processEvents();
    const QImage without = widget->grab().toImage();
    widget->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(focused(), name);
    const QImage with = widget->grab().toImage();
    // The two images must be the same size for the comparison to mean anything.
    ASSERT_EQ(without.size(), with.size()) << "taking the focus changes no size";
    EXPECT_NE(without, with) << "the focus leaves no mark";
  }
}

// ---- The icon ----

TEST_F(WindowTest, TheWindowsIconIsSharpOnAScaledScreen) {
  const QIcon icon = root.windowIcon();
  ASSERT_FALSE(icon.isNull());
  QList<int> sizes;
  // Only widths are gathered, on the assumption that every size in the icon is square.
  for (const QSize& size : icon.availableSizes()) sizes.append(size.width());
  EXPECT_THAT(sizes, ::testing::UnorderedElementsAreArray(APP_ICON_SIZES));
  // A title bar's and a task bar's icon at 200%: each is drawn from an image at least as large,
  // never stretched from a smaller one.
  for (const int logical : {16, 24, 32, 48, 64}) {
    SCOPED_TRACE(logical);
    // A device pixel ratio of 2 asks for a pixmap of twice the logical size in device pixels.
    const QPixmap pixmap = icon.pixmap(QSize(logical, logical), 2.0);
    ASSERT_FALSE(pixmap.isNull());
    EXPECT_EQ(pixmap.size(), QSize(2 * logical, 2 * logical));
    // actualSize for the doubled size must be at least that size, so the pixmap comes from an
    // image at least as large, not a stretched smaller one.
    EXPECT_GE(icon.actualSize(QSize(2 * logical, 2 * logical)).width(), 2 * logical);
  }
}

// ---- Screen readers ----

TEST_F(WindowTest, EveryControlHasANameAndARoleForAScreenReader) {
  struct Case {
    const char* object;
    QAccessible::Role role;
    const char* name;
    // Each control's accessible role, name and description, as a screen reader reads them.
    const char* description;  // "" for none
  };
  const Case cases[] = {
      {"upload_button", QAccessible::Button, "Upload Excel", ""},
      {"query", QAccessible::EditableText, "Search", ""},
      {"strict", QAccessible::CheckBox, "Strict whole-word (Press Enter)",
       STRICT_ACCESSIBLE_DESCRIPTION},
      {"export_button", QAccessible::Button, "Export Results", ""},
      {"copy_button", QAccessible::Button, "Copy Selected", ""},
      {"tree", QAccessible::Tree, "Results", TREE_ACCESSIBLE_DESCRIPTION},
      {"detail", QAccessible::EditableText, "Details", ""},
      {"status", QAccessible::StaticText, "Upload Excel to begin.", "Status"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.object);
    QAccessibleInterface* control =
        QAccessible::queryAccessibleInterface(root.findChild<QWidget*>(c.object));
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->role(), c.role);
    EXPECT_EQ(control->text(QAccessible::Name), c.name);
    EXPECT_EQ(control->text(QAccessible::Description), c.description);
  }
  // The "Search:" label is the field's label.
  QAccessibleInterface* field = QAccessible::queryAccessibleInterface(query);
  // The search field has exactly one label relation, pointing at the "Search:" label.
  const auto labels = field->relations(QAccessible::Label);
  ASSERT_EQ(labels.size(), 1);
  EXPECT_EQ(labels.front().first->object(), root.findChild<QLabel*>("search_label"));
}

// The names of the objects whose name changed, as a screen reader's bridge would hear them, with
// the object's text at that moment.
std::vector<std::pair<QObject*, QString>> name_changes;

void record_name_change(QAccessibleEvent* event) {
  // Only name changes are kept; the object and its name at that moment are stored together.
  if (event->type() != QAccessible::NameChanged) return;
  QAccessibleInterface* changed = event->accessibleInterface();
  name_changes.emplace_back(event->object(),
                            changed != nullptr ? changed->text(QAccessible::Name) : QString());
}

TEST_F(WindowTest, AStatusChangeIsAnnouncedOnceToAScreenReader) {
  struct Case {
    const char* query;
    const char* status;
  };
  const Case cases[] = {
      {"milk", "Found 3 matching rows."},
      {"zebra", NO_MATCHES_STATUS},
  };
  upload(CATALOGUE);
  // Looked up again here under the same name as the fixture's member, which it hides in this test.
  auto* status = root.findChild<QLabel*>("status");
  ASSERT_NE(status, nullptr);
  // A label announces its new text itself (a name-change event) only while it has no accessible
  // name of its own; the window sends none besides, so a reader hears each status once.
  EXPECT_TRUE(status->accessibleName().isEmpty());
  // Events reach a handler only while accessibility is on, which takes a bridge (AT-SPI) with a
  // reader's bus; the offscreen platform has none. CTest runs this test once more under one.
  if (qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON")) {
    // Waits up to 100 times 50 ms, five seconds, for the bridge to switch accessibility on.
    for (int wait = 0; wait < 100 && !QAccessible::isActive(); ++wait) QTest::qWait(50);
    ASSERT_TRUE(QAccessible::isActive()) << "the accessibility bridge did not start";
  } else if (!QAccessible::isActive()) {
    GTEST_SKIP() << "no accessibility bridge; see tarivo_app_test_with_a_screen_reader_bridge";
  }
  // The handler stands in for the bridge.
  const QAccessible::UpdateHandler previous = QAccessible::installUpdateHandler(record_name_change);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    name_changes.clear();
    query->clear();
    type(c.query);
    press_return();
    ASSERT_EQ(status->text(), c.status);
    int announced = 0;
    // Only events for the status line are counted; the new status must be announced exactly once
    // with its new text.
    for (const auto& [object, name] : name_changes) {
      if (object != status) continue;
      ++announced;
      EXPECT_EQ(name, c.status);
    }
    EXPECT_EQ(announced, 1) << "the new status is announced, and only once";
  }
  QAccessible::installUpdateHandler(previous);
}

TEST_F(WindowTest, AListRowReadsAsItsThreeCellsWithoutTheMarks) {
  upload(CATALOGUE);
  type("milk");
  press_return();
  ASSERT_EQ(shown_rows(), 3);
  // The view lays its rows out when the event loop comes round, as before a paint.
  QApplication::processEvents();
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(tree);
  ASSERT_NE(list, nullptr);
  QAccessibleTableInterface* table = list->tableInterface();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->columnCount(), 3);
  EXPECT_EQ(table->rowCount(), 3);
  const char* const expected[][3] = {{"0402", "Milk and cream", "5%"},
                                     {"040210", "Skimmed milk powder", "5%"},
                                     {"040590", "Toned milk", "nan"}};
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      SCOPED_TRACE(std::to_string(row) + "," + std::to_string(column));
      // Each cell's accessible name must equal the shown text, which carries no match marks.
      QAccessibleInterface* cell = table->cellAt(row, column);
      ASSERT_NE(cell, nullptr);
      EXPECT_EQ(cell->text(QAccessible::Name), expected[row][column]);
      EXPECT_EQ(cell->text(QAccessible::Name), shown(row, column)) << "as the list shows it";
    }
  }
}

// Qt sends a name-change event with every new text of a label without an accessible name of its
// own (seen under AT-SPI); the offscreen platform has no accessibility bridge to receive it, so
// this checks what a screen reader then asks for.
TEST_F(WindowTest, TheStatusLineReadsAsItsLatestText) {
  QAccessibleInterface* line = QAccessible::queryAccessibleInterface(status);
  ASSERT_NE(line, nullptr);
  // The interface is taken before the upload and read after each change, so it follows the label's
  // current text.
  upload(CATALOGUE);
  EXPECT_EQ(line->text(QAccessible::Name), status->text());
  type("milk");
  press_return();
  EXPECT_EQ(line->text(QAccessible::Name), "Found 3 matching rows.");
  query->clear();
  type("nothing like it");
  press_return();
  EXPECT_EQ(line->text(QAccessible::Name), "No matches found.");
}

// ---- Feedback during long work ----

TEST_F(WindowTest, TheWindowRepaintsBeforeTheLoadStarts) {
  // Paints count only once the open-file dialog has been asked for; each records the catalogue
  // size at that moment.
  bool armed = false;
  std::vector<std::size_t> catalogue_at_paint;
  // A filter on the root that calls back on every paint and lets the paint through.
  struct PaintWatch : QObject {
    std::function<void()> on_paint;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) on_paint();
      return false;
    }
  } watch;
  watch.on_paint = [&] {
    if (armed) catalogue_at_paint.push_back(app.df.size());
  };
  root.installEventFilter(&watch);
  // Pending paints from showing the window run now, before the watch can arm.
  QApplication::processEvents();
  script.on_request = [&](const DialogRequest& request) {
    // Arms on the open-file dialog and disarms on the success box, so only paints between the two
    // count.
    armed = request.kind == Kind::OPEN_FILE;
  };
  write_workbook(temp / "codes.xlsx", CATALOGUE);
  script.answer(qstring(temp / "codes.xlsx"));
  script.answer(QString());
  QTest::mouseClick(upload_button, Qt::LeftButton);
  ASSERT_EQ(app.df.size(), 9u);
  ASSERT_FALSE(catalogue_at_paint.empty()) << "no paint between the dialog and the load";
  // The first armed paint saw an empty catalogue: the window repainted after the dialog and before
  // the load finished.
  EXPECT_EQ(catalogue_at_paint.front(), 0u);
}

TEST_F(WindowTest, AShortLoadShowsNoProgressDialog) {
  bool shown = false;
  // With the default delay, nine rows load before any progress dialog is shown.
  WhenProgressShows watch([&](QDialog&) { shown = true; });
  upload(CATALOGUE);
  EXPECT_FALSE(shown);
}

TEST_F(WindowTest, ALongLoadShowsProgressAndCancelChangesNothing) {
  upload(CATALOGUE);
  type("milk");
  press_return();
  click_row(1);
  const HsnTable df_before = app.df;
  const HsnTable results_before = app.results;
  const QString status_before = status->text();
  const QString detail_before = detail->toPlainText();

  // A delay of zero makes the progress dialog show at once, so the load can be cancelled.
  app.progress_delay = std::chrono::milliseconds(0);
  QString label;
  bool input_went_through = false;
  WhenProgressShows watch([&](QDialog& dialog) {
    label = dialog.findChild<QLabel*>()->text();
    // The window takes no input while the load runs: neither keys nor a click on its buttons.
    QTest::keyClicks(query, "x");
    QTest::mouseClick(export_button, Qt::LeftButton);
    input_went_through = query->text() != "milk";
    press_cancel(dialog);
  });
  write_workbook(temp / "other.xlsx", {{"HSN", "Description"}, {"9999", "other goods"}});
  const std::size_t requests_before = script.requests().size();
  // Only the file is answered: a cancelled load shows no box, and an unused answer would fail the
  // test at teardown.
  script.answer(qstring(temp / "other.xlsx"));
  QTest::mouseClick(upload_button, Qt::LeftButton);

  ASSERT_TRUE(watch.happened());
  EXPECT_EQ(label, "Loading codes…");
  EXPECT_FALSE(input_went_through);
  EXPECT_EQ(script.requests().size(), requests_before + 1) << "no box after a cancel";
  EXPECT_EQ(app.df, df_before);
  EXPECT_EQ(app.results, results_before);
  EXPECT_EQ(shown_rows(), static_cast<int>(results_before.size()));
  EXPECT_EQ(status->text(), status_before);
  EXPECT_EQ(detail->toPlainText(), detail_before);
  // No child named "progress" remains once the load has ended.
  EXPECT_EQ(root.findChild<QDialog*>("progress"), nullptr);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(root.isVisible());
}

TEST_F(WindowTest, ACloseRequestDuringALoadCancelsItThenClosesTheWindow) {
  upload(CATALOGUE);
  const HsnTable df_before = app.df;
  app.progress_delay = std::chrono::milliseconds(0);
  bool closed_at_once = true;
  // close() returns false when the close is not accepted at once; the load runs on and the window
  // closes only once it has stopped.
  WhenProgressShows watch([&](QDialog&) { closed_at_once = root.close(); });
  write_workbook(temp / "other.xlsx", {{"HSN", "Description"}, {"9999", "other goods"}});
  script.answer(qstring(temp / "other.xlsx"));
  QTest::mouseClick(upload_button, Qt::LeftButton);
  ASSERT_TRUE(watch.happened());
  EXPECT_FALSE(closed_at_once) << "the window waits for the load to stop";
  EXPECT_EQ(app.df, df_before);
  EXPECT_FALSE(root.isVisible()) << "then it closes";
}

TEST_F(WindowTest, ACancelledExportLeavesTheOldFileByteForByte) {
  upload(CATALOGUE);
  // Enough rows for the writer to report progress.
  app.df = numbered_catalogue(25'000);
  const std::filesystem::path target = temp / "kept.xlsx";
  // The existing target holds a known short text, which must survive the cancel unchanged.
  std::ofstream(target, std::ios::binary) << "the old file\n";
  app.progress_delay = std::chrono::milliseconds(0);
  QString label;
  WhenProgressShows watch([&](QDialog& dialog) {
    label = dialog.findChild<QLabel*>()->text();
    press_cancel(dialog);
  });
  const QString status_before = status->text();
  script.answer(qstring(target));
  QTest::mouseClick(export_button, Qt::LeftButton);
  ASSERT_TRUE(watch.happened());
  EXPECT_EQ(label, "Exporting rows…");
  EXPECT_EQ(script.requests().back().kind, Kind::SAVE_FILE) << "no box after a cancel";
  EXPECT_EQ(file_bytes(target), "the old file\n");
  EXPECT_EQ(status->text(), status_before);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(temp.path())) {
    left.push_back(entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  // Only the uploaded workbook and the old target remain; no partial file is left beside the
  // target.
  EXPECT_EQ(left, (std::vector<std::string>{"codes.xlsx", "kept.xlsx"}));
}

// ---- An invalid pattern is visible ----

TEST_F(WindowTest, AnInvalidPatternMarksTheSearchFieldUntilASearchSucceeds) {
  struct Case {
    const char* name;
    bool strict;
    // Strict cases send Return after typing; the others search on the keys alone.
    const char* text;   // typed into an empty field, then Return in strict mode
    const char* valid;  // the text that follows and searches well
  };
  const Case cases[] = {
      {"'(' typed, strict mode off", false, "(", "(a)"},
      {"'[' sent with Return", true, "[", "[a]"},
  };
  upload(CATALOGUE);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_strict(c.strict);
    query->clear();
    type("milk");
    press_return();
    const HsnTable before = app.results;
    const QString status_before = status->text();
    ASSERT_FALSE(before.empty());
    std::string message;
    try {
      // The same search is run directly to get the exact error message the field's tooltip must
      // show.
      c.strict ? search_exact(app.df, c.text) : search_predictive(app.df, c.text);
    } catch (const Error& error) {
      message = error.what();
    }
    ASSERT_FALSE(message.empty());

    query->clear();
    ::testing::internal::CaptureStderr();
    type(c.text);
    if (c.strict) press_return();
    const std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(report, ::testing::HasSubstr(message)) << "the line on standard error stays";
    EXPECT_EQ(query->toolTip().toStdString(), message);
    // The pixel at the left edge, halfway down, lies on the field's frame.
    EXPECT_EQ(QColor(query->grab().toImage().pixel(0, query->height() / 2)), QColor("#d32f2f"))
        << "a red frame";
    EXPECT_EQ(app.results, before);
    EXPECT_EQ(status->text(), status_before);

    // The next search that succeeds clears the mark.
    query->setText(c.valid);
    if (c.strict) {
      press_return();
    } else {
      // setText sends no key, so End, which leaves the text as set, supplies the key release that
      // runs the predictive search.
      QTest::keyClick(query, Qt::Key_End);
      settle(app);
    }
    EXPECT_TRUE(query->toolTip().isEmpty());
    EXPECT_NE(QColor(query->grab().toImage().pixel(0, query->height() / 2)), QColor("#d32f2f"));
  }
}

// ---- Memory is given back ----

TEST_F(WindowTest, DroppingALargeTableGivesItsMemoryBack) {
  struct Case {
    const char* name;
    std::function<void()> before;
    std::function<void()> drop;
    // How many times release_memory is called as the table is dropped.
    int expected_releases;
  };
  const Case cases[] = {
      {"a large catalogue replaced by an upload",
       [this] { app.df = numbered_catalogue(RELEASE_MEMORY_ROWS); }, [this] { upload(CATALOGUE); },
       1},
      {"a small catalogue replaced by an upload", [this] { upload(CATALOGUE); },
       [this] { upload(CATALOGUE); }, 0},
      {"a large result replaced by a search",
       [this] {
         upload(CATALOGUE);
         app.show_results(numbered_catalogue(RELEASE_MEMORY_ROWS));
       },
       [this] {
         type("milk");
         press_return();
       },
       1},
      {"a result just below the threshold replaced",
       [this] {
         upload(CATALOGUE);
         app.show_results(numbered_catalogue(RELEASE_MEMORY_ROWS - 1));
       },
       [this] { app.show_results(HsnTable()); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int releases = 0;
    // The hook is replaced by a counter for each case, and the count is reset after setup so only
    // the drop is measured.
    app.release_memory = [&] { ++releases; };
    c.before();
    releases = 0;
    c.drop();
    EXPECT_EQ(releases, c.expected_releases);
  }
}

// ---- Every script legible ----

TEST_F(WindowTest, TheListsFontsHaveAGlyphForEveryCharacterOfHindiAndTamil) {
  struct Case {
    const char* name;
    const char* text;
    QFontDatabase::WritingSystem script;
  };
  const Case cases[] = {
      {"Hindi, with brackets and spaces", "दूध (मलाई सहित) और घी", QFontDatabase::Devanagari},
      {"Tamil", "பால் (கிரீம்) மற்றும் நெய்", QFontDatabase::Tamil},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString text = QString::fromUtf8(c.text);
    // The fonts Qt draws the text with: the list's own, then those it falls back to for the
    // script. Every character has a glyph in one of them, or it shows as an empty box.
    QStringList families = {QFontInfo(tree->font()).family()};
    families += QFontDatabase::families(c.script);
    for (const char32_t character : text.toUcs4()) {
      EXPECT_TRUE(std::any_of(families.begin(), families.end(),
                              [&](const QString& family) {
                                QFont font(family);
                                font.setPointSizeF(tree->font().pointSizeF());
                                // A character passes if any of the candidate families at the
                                // list's point size has a glyph for it.
                                return QFontMetrics(font).inFontUcs4(character);
                              }))
          << "no glyph for U+" << std::hex << static_cast<unsigned>(character);
    }
    // Laid out as the list lays it out, no glyph is the missing-glyph box, glyph 0.
    QTextLayout layout(text, tree->font());
    layout.beginLayout();
    // A single line wide enough that the text is never wrapped.
    layout.createLine().setLineWidth(10'000);
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    EXPECT_FALSE(runs.isEmpty());
    for (const QGlyphRun& run : runs) {
      // Glyph index 0 is a font's missing-glyph box, so no run may contain it.
      for (const quint32 glyph : run.glyphIndexes()) EXPECT_NE(glyph, 0u);
    }
  }
}

// ---- One command at a time ----

// A key pressed and released in `window`, as the window system delivers it: Qt's modality applies,
// and no other event is handled in between.
void deliver_key(QWindow* window, Qt::Key key, bool auto_repeat = false) {
  // Return carries the carriage return as its text, as a key typed on a keyboard does.
  const QString text = key == Qt::Key_Return ? QStringLiteral("\r") : QString();
  qt_handleKeyEvent(window, QEvent::KeyPress, key, Qt::NoModifier, text, auto_repeat);
  qt_handleKeyEvent(window, QEvent::KeyRelease, key, Qt::NoModifier, text, auto_repeat);
}

// A left click on `widget`, delivered as deliver_key delivers a key.
void deliver_click(QWidget* widget) {
  // Far apart, so that no two clicks make a double click.
  static int timestamp = 0;
  // Each click is 10,000 ms after the last, far beyond any double-click interval.
  timestamp += 10'000;
  QWindow* window = widget->window()->windowHandle();
  const QPoint centre = widget->rect().center();
  // Mouse events to a window take positions relative to the top-level widget, and global screen
  // positions as well.
  const QPointF local = widget->mapTo(widget->window(), centre);
  const QPointF global = widget->mapToGlobal(centre);
  qt_handleMouseEvent(window, local, global, Qt::LeftButton, Qt::LeftButton,
                      QEvent::MouseButtonPress, Qt::NoModifier, timestamp);
  qt_handleMouseEvent(window, local, global, Qt::NoButton, Qt::LeftButton,
                      QEvent::MouseButtonRelease, Qt::NoModifier, timestamp + 1);
}

// The command that opens the box, and what arrives in the same batch as the Return that closes it.
enum class First { UPLOAD, FAILED_UPLOAD, EXPORT };
// CALL_EVERY_HANDLER calls the window's handlers directly, and CLOSE_WINDOW sends a close event to
// the window, instead of clicking.
enum class Then { CLICK_UPLOAD, CLICK_EXPORT, CLICK_COPY, CALL_EVERY_HANDLER, CLOSE_WINDOW };

struct NestedCase {
  const char* name;
  First first;
  Then then;
};

// Lets gtest print a case by its name in failure messages.
void PrintTo(const NestedCase& c, std::ostream* out) { *out << c.name; }

class NestedCommandTest : public WindowTest, public ::testing::WithParamInterface<NestedCase> {
 protected:
  // Answers file dialogs from the script and shows every message box for real, modal over the
  // window as the program shows it. One batch of window events closes the box with Return and then
  // brings `then`, before the box's own event loop has returned: as a click does that arrives
  // together with the key. Only the first box brings `then`; any other closes with Return alone.
  void close_boxes_with_return_then(std::function<void()> then) {
    // Non-box requests are answered by the script alone; boxes are also built and run with exec,
    // so the queued lambda runs inside the box's own event loop.
    app.dialogs = [this, then, scripted = script.handler()](const DialogRequest& request) {
      const QString reply = scripted(request);
      if (request.kind != Kind::INFORMATION && request.kind != Kind::FAILURE) return reply;
      std::unique_ptr<QMessageBox> box = build_message_box(&root, request);
      QMessageBox* shown = box.get();
      QMetaObject::invokeMethod(
          shown,
          [this, shown, then] {
            // Read before Return is delivered, while the box is still open, to check the buttons
            // are disabled under it.
            buttons_enabled_under_box = upload_button->isEnabled() || export_button->isEnabled() ||
                                        copy_button->isEnabled();
            // std::exchange sets the flag and returns its old value, so only the first box sends
            // `then`.
            const bool first_box = !std::exchange(batch_sent, true);
            deliver_key(shown->windowHandle(), Qt::Key_Return);
            if (!first_box) return;
            // Read right after the Return, to check that the key closed the box before `then`
            // runs.
            box_closed = !shown->isVisible();
            then();
          },
          Qt::QueuedConnection);
      // The reply returned is the script's, whatever the box itself returned.
      box->exec();
      return reply;
    };
  }

  bool buttons_enabled_under_box = true;
  bool box_closed = false;
  bool batch_sent = false;
};

TEST_P(NestedCommandTest, NoCommandRunsInsideAnother) {
  const NestedCase& c = GetParam();
  // An export needs a catalogue first; the upload cases start from an empty window.
  if (c.first != First::UPLOAD) upload(CATALOGUE);
  const std::size_t requests_before = script.requests().size();

  bool visible_after_close = false;
  // Whatever `then` does must not start a second command inside the first.
  close_boxes_with_return_then([&] {
    switch (c.then) {
      case Then::CLICK_UPLOAD:
        deliver_click(upload_button);
        break;
      case Then::CLICK_EXPORT:
        deliver_click(export_button);
        break;
      case Then::CLICK_COPY:
        deliver_click(copy_button);
        break;
      case Then::CALL_EVERY_HANDLER:
        app.upload_excel();
        app.export_results();
        app.copy_selected();
        // A search would fill the list that the command's end decides.
        query->setText("milk");
        // Unticking the box could itself trigger a search through its signal.
        strict->setChecked(false);
        app.on_enter();
        app.on_typing();
        break;
      case Then::CLOSE_WINDOW: {
        QCloseEvent close;
        // Sent to the window handle as the window system would, not through QWidget::close.
        QCoreApplication::sendEvent(root.windowHandle(), &close);
        visible_after_close = root.isVisible();
        break;
      }
    }
  });

  // The first command's own dialogs, and nothing else: a nested command would ask the script for
  // one more, which fails the test as an unexpected dialog.
  struct Run {
    std::filesystem::path answer;
    QPushButton* button;
    std::vector<std::pair<Kind, QString>> expected;
    QString status_after;
  };
  const Run run = [&]() -> Run {
    switch (c.first) {
      case First::UPLOAD:
        return {temp / "codes.xlsx",
                upload_button,
                {{Kind::OPEN_FILE, "Select Excel File"}, {Kind::INFORMATION, "Upload Successful"}},
                "No matches found."};
      case First::FAILED_UPLOAD:
        return {temp / "missing.xlsx",
                upload_button,
                {{Kind::OPEN_FILE, "Select Excel File"}, {Kind::FAILURE, "Load Error"}},
                "Failed to load Excel. Please check column headers."};
      case First::EXPORT:
        break;
    }
    return {temp / "out.xlsx",
            export_button,
            {{Kind::SAVE_FILE, ""}, {Kind::INFORMATION, "Export Successful"}},
            "Exported 9 rows successfully."};
  }();
  // Only a successful upload needs a workbook; missing.xlsx is never written, and export creates
  // out.xlsx itself.
  if (c.first == First::UPLOAD) write_workbook(run.answer, CATALOGUE);
  script.answer(qstring(run.answer));
  script.answer(QString());
  QTest::mouseClick(run.button, Qt::LeftButton);

  std::vector<std::pair<Kind, QString>> asked;
  // Only the requests made since the command started are compared.
  for (std::size_t i = requests_before; i < script.requests().size(); ++i) {
    asked.emplace_back(script.requests()[i].kind, script.requests()[i].title);
  }
  EXPECT_EQ(asked, run.expected);
  EXPECT_TRUE(box_closed) << "Return closed the box";
  EXPECT_FALSE(buttons_enabled_under_box) << "the buttons are disabled while the box is open";
  EXPECT_EQ(status->text(), run.status_after) << "the first command has the last word";
  EXPECT_EQ(app.df.size(), 9u);
  // No search ran in any case, so the list is empty at the end.
  EXPECT_EQ(shown_rows(), 0);
  EXPECT_TRUE(upload_button->isEnabled() && export_button->isEnabled() && copy_button->isEnabled());
  if (c.then == Then::CLOSE_WINDOW) {
    EXPECT_TRUE(visible_after_close) << "the window stays while the command runs";
    EXPECT_FALSE(root.isVisible()) << "and closes as soon as it has ended";
  } else {
    EXPECT_TRUE(root.isVisible());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, NestedCommandTest,
    ::testing::Values(
        NestedCase{"UploadInsideUpload", First::UPLOAD, Then::CLICK_UPLOAD},
        NestedCase{"UploadInsideAFailedUpload", First::FAILED_UPLOAD, Then::CLICK_UPLOAD},
        NestedCase{"ExportInsideUpload", First::UPLOAD, Then::CLICK_EXPORT},
        NestedCase{"CopyInsideUpload", First::UPLOAD, Then::CLICK_COPY},
        NestedCase{"UploadInsideExport", First::EXPORT, Then::CLICK_UPLOAD},
        NestedCase{"ExportInsideExport", First::EXPORT, Then::CLICK_EXPORT},
        NestedCase{"CopyInsideExport", First::EXPORT, Then::CLICK_COPY},
        NestedCase{"EveryHandlerCalledInsideUpload", First::UPLOAD, Then::CALL_EVERY_HANDLER},
        NestedCase{"EveryHandlerCalledInsideExport", First::EXPORT, Then::CALL_EVERY_HANDLER},
        NestedCase{"CloseDuringTheTailOfAnUpload", First::UPLOAD, Then::CLOSE_WINDOW},
        NestedCase{"CloseDuringTheTailOfAFailedUpload", First::FAILED_UPLOAD, Then::CLOSE_WINDOW}),
    [](const ::testing::TestParamInfo<NestedCase>& info) { return info.param.name; });

TEST_F(WindowTest, ACloseRequestJustAfterTheLoadIsHeardBeforeTheBoxAndHonouredAtTheEnd) {
  // A large catalogue is dropped as the new one comes in: its memory is given back just after the
  // progress has gone, and that is when the request to close arrives, as the window system sends
  // it.
  app.df = numbered_catalogue(25'000);
  // The close event is posted, not sent, so it waits in the queue until the event loop next runs.
  app.release_memory = [&] { QCoreApplication::postEvent(root.windowHandle(), new QCloseEvent); };
  struct CloseCount : QObject {
    QObject* window = nullptr;
    int count = 0;
    // Counts close events reaching the root only; returns false so each close still reaches the
    // root.
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (watched == window && event->type() == QEvent::Close) ++count;
      return false;
    }
  } closes;
  closes.window = &root;
  qApp->installEventFilter(&closes);
  int heard_when_box_opened = -1;
  bool visible_when_box_opened = false;
  script.on_request = [&](const DialogRequest& request) {
    if (request.kind != Kind::INFORMATION) return;
    // A modal box would make Qt drop a close request still pending now.
    heard_when_box_opened = closes.count;
    visible_when_box_opened = root.isVisible();
  };
  write_workbook(temp / "codes.xlsx", CATALOGUE);
  script.answer(qstring(temp / "codes.xlsx"));
  script.answer(QString());
  QTest::mouseClick(upload_button, Qt::LeftButton);
  ASSERT_EQ(script.requests().back().title, "Upload Successful");
  // The close was handled once before the box opened, yet the window was still visible then.
  EXPECT_EQ(heard_when_box_opened, 1);
  EXPECT_TRUE(visible_when_box_opened);
  EXPECT_EQ(app.df.size(), 9u) << "the upload finished";
  EXPECT_EQ(status->text(), "No matches found.");
  EXPECT_FALSE(root.isVisible()) << "then the window closed";
}

TEST_F(WindowTest, AReturnHeldFromTheFileDialogDoesNotCancelTheLoad) {
  app.progress_delay = std::chrono::milliseconds(0);
  // The Return that confirmed the file dialog is still held: it repeats into the progress dialog,
  // and is let go there.
  WhenProgressShows watch([&](QDialog& dialog) {
    // Five auto-repeated presses and releases, as a held key repeats into the new dialog.
    for (int i = 0; i < 5; ++i) deliver_key(dialog.windowHandle(), Qt::Key_Return, true);
    // The last event is a plain release with no repeat, the user letting go of Return.
    qt_handleKeyEvent(dialog.windowHandle(), QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier,
                      QStringLiteral("\r"));
  });
  upload(CATALOGUE);
  ASSERT_TRUE(watch.happened());
  EXPECT_EQ(app.df.size(), 9u);
}

}  // namespace
}  // namespace tarivo

namespace tarivo {
namespace {

// ---- Work off the window's thread ----

// Every table the list is given, in order, as the model resets.
struct ShownTables {
  // The cast assumes the list's model is an HsnTableModel.
  explicit ShownTables(QTreeView* tree) {
    auto* model = static_cast<HsnTableModel*>(tree->model());
    // The context object makes the connection end when this struct is destroyed, so the lambda
    // never runs on a dead `this`.
    QObject::connect(model, &QAbstractItemModel::modelReset, &context,
                     [this, model] { tables.push_back(model->table()); });
  }
  QObject context;
  std::vector<HsnTable> tables;
};

TEST_F(WindowTest, OnlyTheNewestQueryIsShownAndALateResultNever) {
  upload(CATALOGUE);
  set_strict(false);
  ShownTables shown(tree);
  // The first search ends on the worker, and its outcome waits in the window's queue, while the
  // second starts: the outcome that arrives first is the older one, and is dropped.
  const QString status_before = status->text();
  query->setText("m");
  // Called directly, so the search starts without a key event; searching() then reports a search
  // in flight.
  app.on_typing();
  ASSERT_TRUE(app.searching());
  // 100 ms lets the search for "m" finish on the worker, so its outcome is already waiting in the
  // queue when "milk" starts.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Until the result arrives, the list and the status keep what they showed.
  EXPECT_TRUE(app.results.empty());
  EXPECT_EQ(shown_rows(), 0);
  EXPECT_EQ(status->text(), status_before);
  query->setText("milk");
  app.on_typing();
  settle(app);
  // Only the "milk" result reset the model; the finished "m" result was dropped.
  ASSERT_EQ(shown.tables.size(), 1u) << "the result for \"m\" never reached the list";
  EXPECT_EQ(shown.tables[0], search_predictive(app.df, "milk"));
  EXPECT_EQ(app.results, search_predictive(app.df, "milk"));
  EXPECT_EQ(status->text(), QString("Found %1 matching rows.").arg(app.results.size()));

  // Typed key by key with no pause, every query but the last may be dropped; whatever is shown
  // comes in the order typed, and the last one shown is the newest.
  shown.tables.clear();
  query->clear();
  QTest::keyClicks(query, "whey");
  settle(app);
  ASSERT_FALSE(shown.tables.empty());
  EXPECT_EQ(shown.tables.back(), search_predictive(app.df, "whey"));
  // Every table shown must occur in this list at or after the last one matched, which holds only
  // if tables arrive in typing order.
  const std::vector<HsnTable> in_order = {
      search_predictive(app.df, "w"), search_predictive(app.df, "wh"),
      search_predictive(app.df, "whe"), search_predictive(app.df, "whey")};
  std::size_t next = 0;
  for (const HsnTable& table : shown.tables) {
    while (next < in_order.size() && !(in_order[next] == table)) ++next;
    EXPECT_LT(next, in_order.size()) << "a table shown out of order";
  }
}

TEST_F(WindowTest, EachRowsMarksAreWorkedOutOnceAndPaintingOnlyDrawsThem) {
  // More rows than a screen holds, each with "milk" at its start.
  std::vector<std::vector<std::string>> rows = {{"HSN", "Description", "Rate"}};
  // 200 rows with eight-digit codes from 10000000, each with "milk" at offset 0 of its
  // description.
  for (int i = 0; i < 200; ++i) rows.push_back({std::to_string(10'000'000 + i), "milk powder", ""});
  upload(rows);
  set_strict(false);
  auto* model = static_cast<HsnTableModel*>(tree->model());
  std::map<int, int> asked;
  const auto ask = model->marks_wanted;
  // Wraps the model's request for marks, counting each row asked for before passing the call on.
  model->marks_wanted = [&](std::uint64_t shown, std::vector<int> positions) {
    for (const int at : positions) ++asked[at];
    ask(shown, std::move(positions));
  };
  auto spans = [&](int row) {
    return model->index(row, 1).data(MATCH_SPANS_ROLE).value<QList<DisplaySpan>>();
  };
  type("milk");
  ASSERT_EQ(shown_rows(), 200);
  // The first screen's marks came with the rows.
  const int on_screen = tree->viewport()->height() / tree->visualRect(model->index(0, 0)).height();
  ASSERT_GT(on_screen, 3);
  for (int row = 0; row < on_screen; ++row) EXPECT_EQ(spans(row), (QList<DisplaySpan>{{0, 4}}));
  tree->viewport()->grab();
  // The rows first in view already have their marks, so painting them asks for none.
  EXPECT_TRUE(asked.empty()) << "painting the first screen asked for nothing";

  // Rows scrolled into view are asked for once, drawn without marks until they come, and then
  // drawn with them however often the list repaints.
  tree->setFocus();
  for (int page = 0; page < 3; ++page) {
    QTest::keyClick(tree, Qt::Key_PageDown);
    tree->viewport()->grab();
  }
  // The row at the viewport's bottom-left after three pages down.
  const int last = tree->indexAt(tree->viewport()->rect().bottomLeft()).row();
  ASSERT_GT(last, on_screen);
  // That row's marks arrive through the event loop, so the check waits for them.
  EXPECT_TRUE(QTest::qWaitFor([&] { return spans(last) == QList<DisplaySpan>{{0, 4}}; }));
  for (int repaint = 0; repaint < 3; ++repaint) tree->viewport()->grab();
  ASSERT_FALSE(asked.empty());
  for (const auto& [row, times] : asked) {
    SCOPED_TRACE(row);
    EXPECT_EQ(times, 1);
    // The last row of the first screen may be only partly in view, so it may be asked for too.
    EXPECT_GE(row, on_screen - 1);
  }
}

TEST_F(WindowTest, ARowWhoseMarksRanOutOfTimeSaysSoInItsTooltip) {
  upload(CATALOGUE);
  query->setText("milk");
  press_return();
  ASSERT_EQ(shown_rows(), 3);
  auto* model = static_cast<HsnTableModel*>(tree->model());
  RowMarks cut_short;
  cut_short.cut_short = true;
  // model->shown() identifies the table now shown; marks given with it apply to row 1.
  model->add_marks(model->shown(), {1}, {cut_short});
  const QString tooltip = model->index(1, 1).data(Qt::ToolTipRole).toString();
  EXPECT_TRUE(tooltip.startsWith("0402  Milk and cream\n  040210  Skimmed milk powder\n"));
  EXPECT_TRUE(
      tooltip.endsWith("\nThe matches in this row are not marked: finding them took too "
                       "long."));
  // A row cut short has no span list at all, not an empty one.
  EXPECT_FALSE(model->index(1, 1).data(MATCH_SPANS_ROLE).isValid());
  EXPECT_FALSE(model->index(0, 1).data(Qt::ToolTipRole).toString().contains("not marked"));
  // Marks meant for a table shown before are dropped.
  model->add_marks(model->shown() - 1, {0}, {cut_short});
  EXPECT_FALSE(model->index(0, 1).data(Qt::ToolTipRole).toString().contains("not marked"));
}

// The window closes and the program ends while work runs on a worker: nothing waits for long,
// crashes or leaks.
TEST(ClosingDuringWork, ASearchEndsCleanly) {
  QWidget root;
  {
    TarivoApp app(&root);
    root.show();
    app.df = numbered_catalogue(100'000);
    app.strict->setChecked(false);
    // A backreference pattern on 100,000 rows, so the search is still running when the window
    // closes.
    app.query->setText("(.)\\1{10}");
    app.on_typing();
    ASSERT_TRUE(app.searching());
    // The window is closed and destroyed at the end of the scope while the search is still in
    // flight.
    root.close();
  }
  EXPECT_FALSE(root.isVisible());
  // Runs any events left queued after the window's destruction.
  QCoreApplication::processEvents();
}

TEST_F(WindowTest, ACloseRequestDuringAnExportCancelsItThenClosesTheWindow) {
  upload(CATALOGUE);
  app.df = numbered_catalogue(25'000);
  const std::filesystem::path target = temp / "kept.xlsx";
  // The old target holds a known text that a cancelled export must leave as it was.
  std::ofstream(target, std::ios::binary) << "the old file\n";
  app.progress_delay = std::chrono::milliseconds(0);
  bool closed_at_once = true;
  WhenProgressShows watch([&](QDialog&) { closed_at_once = root.close(); });
  script.answer(qstring(target));
  QTest::mouseClick(export_button, Qt::LeftButton);
  ASSERT_TRUE(watch.happened());
  EXPECT_FALSE(closed_at_once) << "the window waits for the export to stop";
  EXPECT_EQ(file_bytes(target), "the old file\n");
  // A cancelled export shows no box, so the save dialog is the last request.
  EXPECT_EQ(script.requests().back().kind, Kind::SAVE_FILE) << "no box after a cancel";
  EXPECT_FALSE(root.isVisible()) << "then it closes";
}

}  // namespace
}  // namespace tarivo
