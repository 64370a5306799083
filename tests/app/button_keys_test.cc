// Enter and Return on a focused push button, through the program's key filter that test_main
// installs as main() does.
#include "app/button_keys.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

namespace tarivo {
namespace {

// Each case builds a fresh window, gives the focus to one button and counts the clicks that its
// presses cause, so no case sees another's focus or clicks.
TEST(ButtonKeys, EnterPressesTheFocusedButtonOutsideADialog) {
  struct Case {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    // When set, three press and release pairs are sent, each flagged as auto-repeat; none may
    // click, as for a key held down since before the button had the focus.
    bool auto_repeat;
    bool in_a_dialog;
    int clicks;
  };
  const Case cases[] = {
      {"Return", Qt::Key_Return, Qt::NoModifier, false, false, 1},
      {"Enter on the keypad", Qt::Key_Enter, Qt::KeypadModifier, false, false, 1},
      {"Space, as before", Qt::Key_Space, Qt::NoModifier, false, false, 1},
      {"Return held down since before", Qt::Key_Return, Qt::NoModifier, true, false, 0},
      {"Ctrl+Return", Qt::Key_Return, Qt::ControlModifier, false, false, 0},
      {"Return on a dialog's button that opted out", Qt::Key_Return, Qt::NoModifier, false, true,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget plain;
    QDialog dialog;
    // Only the widget picked here gets the layout and button and is shown; the other is created
    // and left empty.
    QWidget& window = c.in_a_dialog ? static_cast<QWidget&>(dialog) : plain;
    auto* layout = new QVBoxLayout(&window);
    auto* button = new QPushButton(QStringLiteral("Upload Excel"), &window);
    // Auto-default is off in every case: in the dialog case this is the opt-out under test, and
    // outside a dialog Return must click all the same.
    button->setAutoDefault(false);
    layout->addWidget(button);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    button->setFocus();
    ASSERT_TRUE(button->hasFocus());
    const int presses = c.auto_repeat ? 3 : 1;
    for (int i = 0; i < presses; ++i) {
      // Sent with sendEvent, the events pass the application's event filters, so the key filter
      // sees them as it would see real keys.
      QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, QString(), c.auto_repeat);
      QKeyEvent release(QEvent::KeyRelease, c.key, c.modifiers, QString(), c.auto_repeat);
      QApplication::sendEvent(button, &press);
      QApplication::sendEvent(button, &release);
    }
    EXPECT_EQ(clicks, c.clicks);
    // No case may leave the button drawn pressed, including the ones that click nothing.
    EXPECT_FALSE(button->isDown());
  }
}

TEST(ButtonKeys, AReleaseWithoutItsPressClicksNothing) {
  // The Return that closed a file dialog comes up on the button that then has the focus.
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* button = new QPushButton(QStringLiteral("Export Results"), &window);
  layout->addWidget(button);
  int clicks = 0;
  QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  button->setFocus();
  // A release with no press before it on this button, as when the press went to a window since
  // closed.
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(button, &release);
  EXPECT_EQ(clicks, 0);
}

}  // namespace
}  // namespace tarivo
