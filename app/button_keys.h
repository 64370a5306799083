// Enter and Return press the focused push button, as on Windows and most desktops; Qt's own
// buttons take only Space outside a dialog's default button.
#pragma once

#include <QObject>
#include <QPointer>

class QAbstractButton;
class QEvent;

namespace tarivo {

// Watches the key presses of the whole program: Return or Enter, pressed and released on a
// focused, enabled push button outside a dialog (whose buttons follow Qt's own rules), clicks it
// as Space would. A key held down, or released on a
// button it was not pressed on (the Return that closed a file dialog), clicks nothing.
//   ButtonKeys keys;
//   QApplication::instance()->installEventFilter(&keys);
class ButtonKeys : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The button on which Return or Enter went down, until the key comes up.
  QPointer<QAbstractButton> pressed_;
};

}  // namespace tarivo
