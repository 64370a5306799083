// Tarivo: opens the window and runs until the user closes it.
#include <QApplication>
#include <QString>
#include <QWidget>

#include "app/button_keys.h"
#include "app/messages.h"
#include "app/tarivo_app.h"
#include "app/window_style.h"

int main(int argc, char** argv) {
  // The desktop ties the window to its menu entry and icon by these: on X11 by the window's class,
  // which Qt takes from the application name (the entry's StartupWMClass), on Wayland by the
  // desktop file name.
  QApplication::setApplicationName(QString::fromLatin1(tarivo::APP_TITLE));
  QApplication::setApplicationVersion(QStringLiteral(TARIVO_VERSION));
  QApplication application(argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral(TARIVO_APP_ID));
  tarivo::ButtonKeys button_keys;
  application.installEventFilter(&button_keys);

  // Dialogs take the program's icon; the window sets its own.
  QApplication::setWindowIcon(tarivo::app_icon());

  QWidget root;
  tarivo::TarivoApp app(&root);
  root.show();
  return application.exec();
}
