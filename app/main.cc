// Tarivo: opens the window and runs until the user closes it.
#include <QApplication>
#include <QWidget>

#include "app/tarivo_app.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget root;
  tarivo::TarivoApp app(&root);
  root.show();
  return application.exec();
}
