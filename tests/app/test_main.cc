// Runs the window tests headless: one QApplication on the offscreen platform for every test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QtGlobal>

#include "app/button_keys.h"

namespace {

// The headless platform warns of window calls it cannot carry out (raising a tooltip, for one);
// they say nothing about the program, and would mix with the reports the tests read on standard
// error.
QtMessageHandler qt_handler = nullptr;

void drop_platform_warnings(QtMsgType type, const QMessageLogContext& context,
                            const QString& message) {
  if (type == QtWarningMsg && message.startsWith(QLatin1String("This plugin does not support"))) {
    return;
  }
  if (qt_handler != nullptr) qt_handler(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
  // Set here rather than in the test's environment: CTest's discovery runs this binary without it.
  // The screen is a common desktop's, so that the window opens at its full size; the platform's
  // own is 800 by 600.
  // TARIVO_TEST_SCREEN names another screen, for the runs at a scale factor.
  const QByteArray screen = qEnvironmentVariableIsSet("TARIVO_TEST_SCREEN")
                                ? qgetenv("TARIVO_TEST_SCREEN")
                                : QByteArray(TARIVO_OFFSCREEN_CONFIG);
  // TARIVO_TEST_PLATFORM runs them on another platform instead, for the run under a screen reader's
  // bridge, which the offscreen platform lacks.
  if (qEnvironmentVariableIsSet("TARIVO_TEST_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", qgetenv("TARIVO_TEST_PLATFORM"));
  } else {
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + screen);
  }
  qt_handler = qInstallMessageHandler(drop_platform_warnings);
  ::testing::InitGoogleTest(&argc, argv);
  QApplication application(argc, argv);
  // The keys work as in the program.
  tarivo::ButtonKeys button_keys;
  application.installEventFilter(&button_keys);
  return RUN_ALL_TESTS();
}
