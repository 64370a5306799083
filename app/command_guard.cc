#include "app/command_guard.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <algorithm>
#include <utility>

namespace tarivo {

CommandGuard::CommandGuard(QWidget* window, std::vector<QWidget*> controls) : window_(window) {
  for (QWidget* control : controls) controls_.emplace_back(control);
  window_->installEventFilter(this);
}

CommandGuard::~CommandGuard() = default;

bool CommandGuard::start() {
  if (running_) return false;
  running_ = true;
  close_requested_ = false;
  focus_at_start_ = window_->focusWidget();
  // A disabled widget hands the focus on to the next in the chain, which may be the search field,
  // where keys would start a search; a control losing it keeps it nowhere until the end.
  if (focus_at_start_ != nullptr &&
      std::find(controls_.begin(), controls_.end(), focus_at_start_) != controls_.end()) {
    focus_at_start_->clearFocus();
  }
  for (const QPointer<QWidget>& control : controls_) {
    if (control) control->setEnabled(false);
  }
  return true;
}

void CommandGuard::finish(QWidget* focus) {
  for (const QPointer<QWidget>& control : controls_) {
    if (control) control->setEnabled(true);
  }
  QWidget* target = focus != nullptr ? focus : focus_at_start_.data();
  if (target != nullptr && target->isEnabled()) target->setFocus(Qt::OtherFocusReason);
  running_ = false;
  if (std::exchange(close_requested_, false)) window_->close();
}

void CommandGuard::hear_pending_requests() {
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

bool CommandGuard::eventFilter(QObject* watched, QEvent* event) {
  if (running_ && watched == window_ && event->type() == QEvent::Close) {
    close_requested_ = true;
    event->ignore();
    return true;
  }
  return false;
}

}  // namespace tarivo
