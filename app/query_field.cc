#include "app/query_field.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPoint>
#include <QStyle>
#include <QToolTip>
#include <QVariant>

namespace tarivo {

QueryField::QueryField(QWidget* parent) : QLineEdit(parent) {}

QSize QueryField::sizeHint() const {
  return QSize(width_for(QUERY_WIDTH_CHARS), QLineEdit::sizeHint().height());
}

QSize QueryField::minimumSizeHint() const {
  return QSize(width_for(QUERY_MIN_WIDTH_CHARS), QLineEdit::minimumSizeHint().height());
}

int QueryField::width_for(int chars) const {
  return fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars + 8;
}

// The signals go out before the line edit sees the key, as an event filter's would: on a release
// the text already holds the key's effect, and Return is reported before the field acts on it.
bool QueryField::event(QEvent* event) {
  if (event->type() == QEvent::KeyRelease) {
    emit key_released(static_cast<QKeyEvent*>(event));
  } else if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) emit enter_pressed(key);
  }
  return QLineEdit::event(event);
}

void QueryField::mark_invalid(const QString& message) {
  if (toolTip() == message) return;
  setToolTip(message);
  setProperty("invalid", !message.isEmpty());
  // A style sheet reads a property only when the widget is polished again.
  style()->unpolish(this);
  style()->polish(this);
  if (message.isEmpty()) {
    QToolTip::hideText();
  } else {
    QToolTip::showText(mapToGlobal(QPoint(0, height())), message, this);
  }
}

}  // namespace tarivo
