// One command at a time: a second is refused while one runs, the buttons are disabled meanwhile
// and get the focus back, and a request to close the window waits for the command's end.
#include "app/command_guard.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <functional>
#include <memory>
#include <vector>

namespace tarivo {
namespace {

// Two command buttons with a line edit between them; the guard is given only the buttons, so the
// field stays enabled and is the widget the focus could wander into.
class CommandGuardTest : public ::testing::Test {
 protected:
  CommandGuardTest() {
    auto* row = new QHBoxLayout(&window);
    first = new QPushButton("First", &window);
    field = new QLineEdit(&window);
    second = new QPushButton("Second", &window);
    row->addWidget(first);
    row->addWidget(field);
    row->addWidget(second);
    window.show();
    window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    // The guard is made only after the window is shown and active, so the focus checks below run
    // in an active window.
    guard = std::make_unique<CommandGuard>(&window, std::vector<QWidget*>{first, second});
  }

  QWidget window;
  QPushButton* first = nullptr;
  QLineEdit* field = nullptr;
  QPushButton* second = nullptr;
  std::unique_ptr<CommandGuard> guard;
};

// A RunningCommand converts to true when it started a command and false when refused; the command
// ends when the object that started it is destroyed.
TEST_F(CommandGuardTest, RefusesASecondCommandWhileOneRuns) {
  EXPECT_FALSE(guard->running());
  {
    RunningCommand outer(*guard);
    EXPECT_TRUE(outer);
    EXPECT_TRUE(guard->running());
    {
      // This one is refused; its destruction at the closing brace must leave the outer command
      // running.
      RunningCommand inner(*guard);
      EXPECT_FALSE(inner);
    }
    EXPECT_TRUE(guard->running()) << "a refused command does not end the one that runs";
    EXPECT_FALSE(first->isEnabled());
  }
  EXPECT_FALSE(guard->running());
  RunningCommand next(*guard);
  EXPECT_TRUE(next) << "once the first has ended, the next starts";
}

TEST_F(CommandGuardTest, DisablesTheButtonsAndGivesTheFocusBack) {
  struct Case {
    const char* name;
    QWidget* focus_at_start;
    // Null means the command names no widget, and the guard decides where the focus goes.
    QWidget* focus_at_end;  // null: none asked
    QWidget* expected;
  };
  const Case cases[] = {
      {"back to the button that started it", first, nullptr, first},
      {"where the command asks", first, field, field},
      {"a field that had it keeps it", field, nullptr, field},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.focus_at_start->setFocus();
    {
      RunningCommand command(*guard);
      ASSERT_TRUE(command);
      EXPECT_FALSE(first->isEnabled());
      EXPECT_FALSE(second->isEnabled());
      EXPECT_TRUE(field->isEnabled()) << "only the buttons that start commands";
      // A button that had the focus is disabled, and the focus must not move on to the next
      // focusable widget, the field.
      if (c.focus_at_start != field) {
        EXPECT_NE(QApplication::focusWidget(), field)
            << "the focus does not wander into the field from a disabled button";
      }
      // The widget named here gets the focus once the command ends, in place of the one that had
      // it at the start.
      if (c.focus_at_end != nullptr) command.focus_at_end(c.focus_at_end);
    }
    EXPECT_TRUE(first->isEnabled());
    EXPECT_TRUE(second->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), c.expected);
  }
}

TEST_F(CommandGuardTest, ACloseRequestWaitsForTheCommandsEnd) {
  struct Case {
    const char* name;
    // Asks the window to close while a command runs; each case asks in a different way.
    std::function<void(QWidget& window, CommandGuard& guard)> request;
  };
  const Case cases[] = {
      {"the window closed by the program", [](QWidget& w, CommandGuard&) { w.close(); }},
      {"a close from the window system, heard before a box opens",
       [](QWidget& w, CommandGuard& g) {
         // Posted to the window's handle, the close waits in the event queue;
         // hear_pending_requests is what makes the guard take it while the command still runs.
         QCoreApplication::postEvent(w.windowHandle(), new QCloseEvent);
         g.hear_pending_requests();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Shown again, because the case before closed it.
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    {
      RunningCommand command(*guard);
      c.request(window, *guard);
      EXPECT_TRUE(window.isVisible()) << "the window stays while the command runs";
    }
    EXPECT_FALSE(window.isVisible()) << "it closes as soon as the command ends";
  }
}

TEST_F(CommandGuardTest, WithoutACommandTheWindowClosesAtOnce) {
  // With no command running, close is not put off: it returns true and the window hides.
  EXPECT_TRUE(window.close());
  EXPECT_FALSE(window.isVisible());
}

}  // namespace
}  // namespace tarivo
