// The progress dialog of long work: when it appears, what it shows, how Cancel and a close request
// stop the work, and that input to the window waits while the work runs.
#include "app/work_progress.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>
#include <chrono>

namespace tarivo {
namespace {

using namespace std::chrono_literals;

// Fixture: a shown window holding one line edit, the parent each WorkProgress in these tests is
// built on. The dialog is looked up anew on each call, so a test sees nullptr once its
// WorkProgress is gone.
class WorkProgressTest : public ::testing::Test {
 protected:
  WorkProgressTest() {
    auto* column = new QVBoxLayout(&window);
    field = new QLineEdit(&window);
    column->addWidget(field);
    window.show();
  }

  // Found by object name among the window's descendants, so nullptr means no progress dialog
  // exists at that moment; cancel() dereferences it and so needs a dialog.
  QDialog* dialog() const { return window.findChild<QDialog*>("progress"); }
  QPushButton* cancel() const { return dialog()->findChild<QPushButton*>("cancel"); }

  QWidget window;
  QLineEdit* field = nullptr;
};

TEST_F(WorkProgressTest, ShowsNothingBeforeTheDelayHasPassed) {
  // A one-hour delay means the dialog cannot appear during the test, so a report on its own must
  // not create it.
  WorkProgress progress(&window, "Tarivo", "Loading codes…", 1h);
  progress.report(1, 2);
  EXPECT_EQ(dialog(), nullptr);
}

TEST_F(WorkProgressTest, ShowsTitleTextBarAndCancelOnceTheDelayHasPassed) {
  struct Case {
    const char* name;
    std::uint64_t done;
    std::uint64_t total;
    int minimum;
    int maximum;
    int value;
  };
  // With a known total the bar runs 0 to 1000 and shows done*1000/total: 250 of 1000 gives 250,
  // and 3e9 of 6e9 gives 500 although both pass an int's range. Done above total is held at 1000.
  // A zero total gives a 0 to 0 range, Qt's busy bar, whose value is not checked, which the -1
  // marks.
  const Case cases[] = {
      {"a known total moves the bar in thousandths", 250, 1000, 0, 1000, 250},
      {"counts beyond an int", 3'000'000'000, 6'000'000'000, 0, 1000, 500},
      {"done past the total fills the bar", 12, 10, 0, 1000, 1000},
      {"an unknown total shows a busy bar", 5, 0, 0, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A zero delay makes the first report show the dialog at once; each iteration's WorkProgress
    // is destroyed at the end of the loop body, which the check after the loop relies on.
    WorkProgress progress(&window, "Tarivo", "Loading codes…", 0ms);
    progress.report(c.done, c.total);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_TRUE(dialog()->isVisible());
    EXPECT_FALSE(dialog()->isModal()) << "a modal dialog would swallow a close request";
    // A window system hands the keyboard over in its own time.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == dialog(); }))
        << "the dialog has the keyboard, so Escape reaches it without a click";
    EXPECT_EQ(dialog()->windowTitle(), "Tarivo");
    EXPECT_EQ(dialog()->findChild<QLabel*>()->text(), "Loading codes…");
    EXPECT_EQ(cancel()->text(), "Cancel");
    const auto* bar = dialog()->findChild<QProgressBar*>();
    EXPECT_EQ(bar->minimum(), c.minimum);
    EXPECT_EQ(bar->maximum(), c.maximum);
    if (c.value >= 0) {
      EXPECT_EQ(bar->value(), c.value);
    }
  }
  EXPECT_EQ(dialog(), nullptr) << "the dialog goes with the work";
}

TEST_F(WorkProgressTest, CancelStopsTheWorkAtTheNextReport) {
  struct Case {
    const char* name;
    void (*cancel)(QDialog& dialog);
  };
  // Three ways a user can cancel; each must make the next report throw Cancelled.
  const Case cases[] = {
      {"Cancel clicked",
       [](QDialog& dialog) {
         QTest::mouseClick(dialog.findChild<QPushButton*>("cancel"), Qt::LeftButton);
       }},
      {"Escape pressed", [](QDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); }},
      {"dialog closed", [](QDialog& dialog) { dialog.close(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkProgress progress(&window, "Tarivo", "Exporting rows…", 0ms);
    progress.report(1, 4);
    c.cancel(*dialog());
    EXPECT_THROW(progress.report(2, 4), Cancelled);
    // Cancelling the dialog is not a request to close the window, so close_requested stays false.
    EXPECT_FALSE(progress.close_requested());
  }
}

TEST_F(WorkProgressTest, NeitherReturnNorAHeldKeyPressesCancel) {
  struct Case {
    const char* name;
    Qt::Key key;
    bool auto_repeat;
  };
  const Case cases[] = {
      {"Return pressed", Qt::Key_Return, false},
      {"Enter pressed", Qt::Key_Enter, false},
      {"Return held down since before the dialog", Qt::Key_Return, true},
      {"Escape held down since before the dialog", Qt::Key_Escape, true},
      {"Space held down since before the dialog", Qt::Key_Space, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkProgress progress(&window, "Tarivo", "Loading codes…", 0ms);
    progress.report(1, 4);
    // Return and Enter must not reach Cancel through a default button.
    EXPECT_FALSE(cancel()->isDefault());
    EXPECT_FALSE(cancel()->autoDefault());
    cancel()->setFocus();
    // Through the window system, as a keyboard delivers them: several presses and releases.
    QWindow* window = dialog()->windowHandle();
    ASSERT_NE(window, nullptr);
    // A key held since before the dialog appeared arrives as auto-repeat events, here five press
    // and release pairs; a plain press is a single pair. Neither must cancel.
    const int presses = c.auto_repeat ? 5 : 1;
    for (int i = 0; i < presses; ++i) {
      QTest::simulateEvent(window, true, c.key, Qt::NoModifier, QString(), c.auto_repeat);
      QTest::simulateEvent(window, false, c.key, Qt::NoModifier, QString(), c.auto_repeat);
    }
    EXPECT_NO_THROW(progress.report(2, 4)) << "the work goes on";
  }
}

TEST_F(WorkProgressTest, ACloseRequestCancelsAndIsKeptForLater) {
  {
    // The hour-long delay keeps the dialog hidden, so the close request goes to the window itself
    // while the work runs.
    WorkProgress progress(&window, "Tarivo", "Loading codes…", 1h);
    progress.report(1, 4);
    // Closing the window during the work is refused but recorded, and the next report then throws
    // Cancelled.
    EXPECT_FALSE(window.close()) << "the window stays while the work runs";
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(progress.close_requested());
    EXPECT_THROW(progress.report(2, 4), Cancelled);
  }
  // The WorkProgress was destroyed at the end of the scope, so the window's close is no longer
  // held back.
  EXPECT_TRUE(window.close()) << "once the work has stopped the window closes as usual";
}

TEST_F(WorkProgressTest, InputToTheWindowWaitsUntilTheWorkEnds) {
  {
    WorkProgress progress(&window, "Tarivo", "Loading codes…", 0ms);
    progress.report(1, 4);
    // Typing and clicks to the field are held back while the work runs, so its text stays empty.
    QTest::keyClicks(field, "milk");
    QTest::mouseClick(field, Qt::LeftButton);
    EXPECT_TRUE(field->text().isEmpty());
    // The dialog itself still takes input.
    QTest::mouseClick(cancel(), Qt::LeftButton);
    EXPECT_THROW(progress.report(2, 4), Cancelled);
  }
  // Once the WorkProgress is gone the field takes typing again.
  QTest::keyClicks(field, "milk");
  EXPECT_EQ(field->text(), "milk");
}

TEST_F(WorkProgressTest, TheWindowPaintsBeforeTheWorkStarts) {
  int paints = 0;
  struct PaintCounter : QObject {
    int* count;
    explicit PaintCounter(int* c) : count(c) {}
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++*count;
      return false;
    }
  } counter(&paints);
  // Pending paints are handled before the counter is installed, so only paints brought about by
  // constructing the WorkProgress are counted; the hour-long delay keeps the dialog out of it.
  QApplication::processEvents();
  window.installEventFilter(&counter);
  WorkProgress progress(&window, "Tarivo", "Loading codes…", 1h);
  EXPECT_GT(paints, 0);
}

}  // namespace
}  // namespace tarivo
