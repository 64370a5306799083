// Tarivo: opens the window and runs until the user closes it.
#include <QApplication>
#include <QIcon>
#include <QString>
#include <QWidget>

#include "app/tarivo_app.h"

int main(int argc, char** argv) {
  // The desktop ties the window to its menu entry and icon by these: on X11 by the window's class,
  // which Qt takes from the application name (the entry's StartupWMClass), on Wayland by the
  // desktop file name.
  QApplication::setApplicationName(QString::fromLatin1(tarivo::APP_TITLE));
  QApplication::setApplicationVersion(QStringLiteral(TARIVO_VERSION));
  QApplication application(argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral(TARIVO_APP_ID));

  QIcon icon;
  for (int size : {48, 128, 256}) {
    icon.addFile(QStringLiteral(":/icons/%1x%1/apps/" TARIVO_APP_ID ".png").arg(size),
                 QSize(size, size));
  }
  QApplication::setWindowIcon(icon);

  QWidget root;
  tarivo::TarivoApp app(&root);
  root.show();
  return application.exec();
}
