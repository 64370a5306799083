#include "app/button_keys.h"

#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QPushButton>

namespace tarivo {
namespace {

bool is_enter(const QKeyEvent* key) {
  return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
         (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

}  // namespace

bool ButtonKeys::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
  auto* button = qobject_cast<QPushButton*>(watched);
  const auto* key = static_cast<const QKeyEvent*>(event);
  // A dialog's buttons keep Qt's rules, under which Return presses the focused button unless the
  // dialog opted out (the progress box's Cancel, which a stray Return must not press).
  if (button == nullptr || !is_enter(key) || !button->hasFocus() || !button->isEnabled() ||
      qobject_cast<const QDialog*>(button->window()) != nullptr) {
    return false;
  }
  if (key->isAutoRepeat()) return true;
  if (event->type() == QEvent::KeyPress) {
    pressed_ = button;
    button->setDown(true);
    return true;
  }
  if (pressed_ != button) return true;
  pressed_ = nullptr;
  button->setDown(false);
  button->click();
  return true;
}

}  // namespace tarivo
