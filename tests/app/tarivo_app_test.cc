// The window driven through its real widgets: start state, upload, the search triggers, detail,
// copy and export. Dialogs are answered by a script.
#include "app/tarivo_app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>
#include <cstring>
#include <fstream>

#include "core/import.h"
#include "core/search.h"
#include "core/xlsx/reader.h"
#include "tests/app/window_test_support.h"
#include "tests/support/test_data.h"

namespace tarivo {
namespace {

using testing::DialogScript;
using testing::qstring;
using testing::TempDir;
using testing::write_workbook;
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

std::vector<std::string> codes(const HsnTable& table) {
  std::vector<std::string> out;
  for (const HsnRow& row : table) out.emplace_back(row.hsn);
  return out;
}

class WindowTest : public ::testing::Test {
 protected:
  WindowTest() {
    app.dialogs = script.handler();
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

  ~WindowTest() override { EXPECT_TRUE(script.all_answered()) << "a scripted answer was unused"; }

  // Uploads `rows` as a workbook through the button, closing the success box.
  void upload(const std::vector<std::vector<std::string>>& rows, const char* name = "codes.xlsx") {
    write_workbook(temp / name, rows);
    script.answer(qstring(temp / name));
    script.answer(QString());
    QTest::mouseClick(upload_button, Qt::LeftButton);
    ASSERT_FALSE(script.requests().empty());
    ASSERT_EQ(script.requests().back().title, "Upload Successful")
        << script.requests().back().text.toStdString();
  }

  // Types into the search field; every key is pressed and released.
  void type(const QString& text) { QTest::keyClicks(query, text); }
  void press_return() { QTest::keyClick(query, Qt::Key_Return); }
  void set_strict(bool on) {
    if (strict->isChecked() != on) QTest::mouseClick(strict, Qt::LeftButton, {}, QPoint(6, 6));
    ASSERT_EQ(strict->isChecked(), on);
  }
  void select_row(int row,
                  QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::ClearAndSelect |
                                                              QItemSelectionModel::Rows) {
    tree->selectionModel()->select(tree->model()->index(row, 0), flags);
  }
  void click_row(int row, Qt::KeyboardModifiers modifiers = {}) {
    const QRect rect = tree->visualRect(tree->model()->index(row, 0));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, modifiers, rect.center());
  }
  int shown_rows() const { return tree->model()->rowCount(); }
  QString shown(int row, int column) const {
    return tree->model()->index(row, column).data().toString();
  }

  TempDir temp;
  DialogScript script;
  QWidget root;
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
  ASSERT_TRUE(query && strict && status && tree && detail && upload_button && export_button &&
              copy_button);
  EXPECT_EQ(app.query, query);
  EXPECT_EQ(app.strict, strict);
  EXPECT_EQ(app.status, status);
  EXPECT_EQ(app.tree, tree);
  EXPECT_EQ(app.detail, detail);
  EXPECT_EQ(app.root, &root);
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

TEST_F(WindowTest, ShrinksBelowItsControlsToFitASmallScreen) {
  root.show();
  root.resize(600, 400);
  QApplication::processEvents();
  EXPECT_EQ(root.size(), QSize(600, 400));
}

TEST_F(WindowTest, LaysOutTheListAndFontsAsDesigned) {
  EXPECT_FALSE(tree->rootIsDecorated());
  EXPECT_TRUE(tree->uniformRowHeights());
  EXPECT_EQ(tree->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_EQ(tree->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(tree->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(tree->columnWidth(0), 100);
  EXPECT_EQ(tree->columnWidth(1), 800);
  EXPECT_GE(tree->columnWidth(2), 100);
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
  EXPECT_LT(header_bottom, controls.top() + 1);
  EXPECT_LT(controls.bottom(), tree->geometry().top());
  EXPECT_LT(tree->geometry().bottom(), detail->geometry().top());
  EXPECT_EQ(tree->geometry().left(), 12);
  EXPECT_EQ(detail->geometry().left(), 12);
  EXPECT_EQ(root.height() - 1 - detail->geometry().bottom(), 12);
  // Export sits directly left of Copy, which is the rightmost widget, 5 from the edge.
  EXPECT_EQ(copy_button->geometry().right(), root.width() - 1 - 5);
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
  QString status_while_box_open;
  bool busy_while_box_open = true;
  script.on_request = [&](const DialogRequest& request) {
    if (request.kind != Kind::INFORMATION) return;
    status_while_box_open = status->text();
    busy_while_box_open = QApplication::overrideCursor() != nullptr;
  };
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
  EXPECT_EQ(box.text,
            "Loaded 9 rows.\n\nSample:\n"
            "HSN     Description          Rate\n"
            "0401    live horses          18%\n"
            "0402    milk and cream       5%\n"
            "040210  skimmed milk powder  5%\n"
            "0403    buttermilk           12%\n"
            "0404    whey, milky drinks   nan");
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

TEST(RenderSample, AlignsColumnsAndElidesLongDescriptions) {
  struct Case {
    const char* name;
    std::vector<HsnRow> rows;
    const char* expected;
  };
  const std::string long_description(70, 'x');
  const Case cases[] = {
      {"empty table gives the header alone", {}, "HSN  Description  Rate"},
      {"widths follow the widest value, in characters",
       {{"0401", "crème", "18%", 0}, {"84713010", "é", "", 1}},
       "HSN       Description  Rate\n0401      crème        18%\n84713010  é"},
      {"only five rows",
       {{"0001", "a", "1", 0},
        {"0002", "b", "2", 1},
        {"0003", "c", "3", 2},
        {"0004", "d", "4", 3},
        {"0005", "e", "5", 4},
        {"0006", "f", "6", 5}},
       "HSN   Description  Rate\n0001  a            1\n0002  b            2\n0003  c            3\n"
       "0004  d            4\n0005  e            5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(render_sample(HsnTable(c.rows)), QString::fromUtf8(c.expected));
  }
  const QString elided = render_sample(HsnTable({{"0401", long_description, "5%", 0}}));
  EXPECT_EQ(elided.split('\n')[1], "0401  " + QString(57, 'x') + "...  5%");
}

TEST_F(WindowTest, UploadsTheShippedSampleCatalogue) {
  const std::filesystem::path sample =
      tarivo::testing::test_data_dir() / ".." / ".." / "examples" / "sample_catalogue.xlsx";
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
  script.answer(QString());
  QTest::mouseClick(upload_button, Qt::LeftButton);
  EXPECT_EQ(script.requests().size(), 1u);
  EXPECT_EQ(status->text(), "Upload Excel to begin.");
  EXPECT_TRUE(app.df.empty());
}

TEST_F(WindowTest, UploadOfAWorkbookWithoutValidRowsLoadsAnEmptyCatalogue) {
  QStringList statuses;
  script.on_request = [&](const DialogRequest&) { statuses << status->text(); };
  upload({{"Description", "Rate"}, {"live horses", "18%"}});
  ASSERT_EQ(script.requests().size(), 2u);
  EXPECT_TRUE(script.requests()[1].text.startsWith("Loaded 0 rows.\n\nSample:\n"));
  EXPECT_EQ(statuses.value(1), "Loaded 0 valid rows from Excel.");
  EXPECT_EQ(status->text(), "No matches found.");
  EXPECT_TRUE(app.df.empty());
}

TEST_F(WindowTest, FailedUploadKeepsTheEarlierCatalogueListAndDetail) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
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
  press_return();  // nothing typed yet: fills nothing
  type("milk");
  press_return();
  ASSERT_GT(shown_rows(), 0);
  click_row(0);
  const QString detail_before = detail->toPlainText();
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
    QTest::keyClick(query, prefix.back().toLatin1());
    EXPECT_EQ(app.results, search_predictive(app.df, prefix.toStdString()));
    EXPECT_EQ(status->text(), QString("Found %1 matching rows.").arg(app.results.size()));
  }

  // Keys that change no text still search: each case first empties the list.
  struct Case {
    const char* name;
    Qt::Key key;
    const char* text_after;
  };
  const Case cases[] = {
      {"Shift", Qt::Key_Shift, "mil"},
      {"Left arrow", Qt::Key_Left, "mil"},
      {"Delete at the end", Qt::Key_Delete, "mil"},
      {"Backspace", Qt::Key_Backspace, "mi"},
  };
  query->setText("mil");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    query->setCursorPosition(query->text().size());
    app.show_results(HsnTable());
    QTest::keyClick(query, c.key);
    EXPECT_EQ(query->text(), c.text_after);
    EXPECT_EQ(app.results, search_predictive(app.df, c.text_after));
    EXPECT_FALSE(app.results.empty());
  }
}

TEST_F(WindowTest, ReturnShowsTheStrictResultThenItsReleaseThePredictiveOne) {
  upload(CATALOGUE);
  set_strict(false);
  query->setText("milk");
  const HsnTable strict_result = search_exact(app.df, "milk");
  const HsnTable predictive_result = search_predictive(app.df, "milk");
  ASSERT_NE(strict_result, predictive_result) << "the fixture must tell the two apart";

  QTest::keyPress(query, Qt::Key_Return);
  EXPECT_EQ(app.results, strict_result);
  QTest::keyRelease(query, Qt::Key_Return);
  EXPECT_EQ(app.results, predictive_result);
}

TEST_F(WindowTest, KeypadEnterRunsTheStrictSearchToo) {
  upload(CATALOGUE);
  query->setText("milk");
  QTest::keyPress(query, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(app.results, search_exact(app.df, "milk"));
  QTest::keyRelease(query, Qt::Key_Enter, Qt::KeypadModifier);
}

TEST_F(WindowTest, EmptyOrBlankQueryEmptiesTheList) {
  upload(CATALOGUE);
  type("milk");
  press_return();
  ASSERT_GT(shown_rows(), 0);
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
  type("(");
  const std::string report = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(report, ::testing::StartsWith("Tarivo: on_typing failed: "));
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1) << report;
  EXPECT_EQ(app.results, before);
  EXPECT_EQ(shown_rows(), static_cast<int>(before.size()));
  EXPECT_EQ(status->text(), status_before);
  EXPECT_EQ(detail->toPlainText(), detail_before);

  ::testing::internal::CaptureStderr();
  QTest::keyPress(query, Qt::Key_Return);
  const std::string enter_report = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(enter_report, ::testing::StartsWith("Tarivo: on_enter failed: "));
  EXPECT_EQ(app.results, before);
  ::testing::internal::CaptureStderr();
  QTest::keyRelease(query, Qt::Key_Return);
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
  const char* expected_colours[] = {"#ffffff", "#f6f8fa", "#f6f8fa"};
  const char* expected_descriptions[] = {"Milk and cream", "Skimmed milk powder", "Toned milk"};
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(tree->model()->index(row, 1).data(Qt::BackgroundRole).value<QColor>(),
              QColor(expected_colours[row]));
    EXPECT_EQ(shown(row, 1), expected_descriptions[row]);
  }
  EXPECT_EQ(app.results[0].description, "milk and cream");
  // The stripes reach the screen: the pixel in the middle of each row has its row's colour.
  const QImage image = tree->viewport()->grab().toImage();
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    const QRect rect = tree->visualRect(tree->model()->index(row, 2));
    EXPECT_EQ(QColor(image.pixel(rect.right() - 2, rect.center().y())),
              QColor(expected_colours[row]));
  }
}

TEST_F(WindowTest, OneRowResultSaysRowsAnyway) {
  upload(CATALOGUE);
  type("computers");
  press_return();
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
    upload(std::string(c.name) == "empty rate" ? without_rates : CATALOGUE);
    query->setText(c.query);
    press_return();
    ASSERT_EQ(shown_rows(), 1);
    click_row(0);
    EXPECT_EQ(detail->toPlainText(), c.detail);
    QTest::mouseClick(copy_button, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), c.line);
    EXPECT_EQ(status->text(), "Copied selected row to clipboard.");
  }
}

TEST_F(WindowTest, CopyWithNothingSelectedAsksForASelection) {
  upload(CATALOGUE);
  type("milk");
  press_return();
  QGuiApplication::clipboard()->setText("before");
  const QString status_before = status->text();
  script.answer(QString());
  QTest::mouseClick(copy_button, Qt::LeftButton);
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
  click_row(1, Qt::ControlModifier);
  ASSERT_EQ(tree->selectionModel()->selectedRows().size(), 2);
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
  script.answer(QString());
  QTest::mouseClick(export_button, Qt::LeftButton);
  ASSERT_EQ(script.requests().size(), 1u);
  EXPECT_EQ(script.requests()[0].kind, Kind::INFORMATION);
  EXPECT_EQ(script.requests()[0].title, "Export");
  EXPECT_EQ(script.requests()[0].text, "No data to export.");
}

TEST_F(WindowTest, ExportAfterAnUploadWithoutRowsSaysThereIsNoData) {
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
    const HsnTable expected = app.results.empty() ? app.df : app.results;
    ASSERT_EQ(expected.size(), c.expected_rows);
    const std::filesystem::path path = temp / (std::string(c.name) + ".xlsx");
    const std::size_t before = script.requests().size();
    script.answer(qstring(path));
    script.answer(QString());
    QTest::mouseClick(export_button, Qt::LeftButton);
    ASSERT_EQ(script.requests().size(), before + 2);

    const DialogRequest& save = script.requests()[before];
    EXPECT_EQ(save.kind, Kind::SAVE_FILE);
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
    ASSERT_EQ(back.rows.size(), c.expected_rows + 1);
    EXPECT_EQ(back.rows[0], (std::vector<CellValue>{"HSN", "Description", "Rate"}));
    for (std::size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(expected[i].hsn);
      const std::vector<CellValue>& cells = back.rows[i + 1];
      EXPECT_EQ(cells[0], CellValue(expected[i].hsn));
      EXPECT_EQ(cells[1], CellValue(expected[i].description));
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
    EXPECT_EQ(box.text.toStdString(),
              "Couldn't write \"" + c.target.string() + "\": " + c.reason + ".");
    EXPECT_EQ(status->text(), status_before);
  }
  EXPECT_TRUE(std::filesystem::is_directory(temp / "taken" / "inside"));
  // No temporary file is left beside the target.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(temp.path())) {
    left.push_back(entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"codes.xlsx", "taken"}));
}

}  // namespace
}  // namespace tarivo
