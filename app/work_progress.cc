#include "app/work_progress.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "app/worker.h"

namespace tarivo {
namespace {

// The bar counts in thousandths, since a byte count overflows its int.
constexpr int BAR_STEPS = 1000;

bool is_user_input(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::Drop:
      return true;
    default:
      return false;
  }
}

// A dialog whose every way of being dismissed (its button, Escape, its own close) cancels the work
// and leaves it on screen: it goes when the work has stopped, a moment later, and is never hidden
// while it paints.
class ProgressDialog : public QDialog {
 public:
  ProgressDialog(QWidget* parent, std::function<void()> on_cancel)
      : QDialog(parent), on_cancel_(std::move(on_cancel)) {}
  void reject() override { on_cancel_(); }

 private:
  std::function<void()> on_cancel_;
};

}  // namespace

WorkProgress::WorkProgress(QWidget* window, QString title, QString label,
                           std::chrono::milliseconds delay)
    : window_(window), title_(std::move(title)), label_(std::move(label)), delay_(delay) {
  qApp->installEventFilter(this);
  // A dialog that has just closed leaves its image over the window until the window paints
  // again; the window system is asked for what it has pending and the window paints at once.
  QGuiApplication::sync();
  window_->repaint();
  started_.start();
  since_events_.start();
}

WorkProgress::~WorkProgress() = default;

ProgressCallback WorkProgress::callback() {
  return [this](std::uint64_t done, std::uint64_t total) { report(done, total); };
}

void WorkProgress::report(std::uint64_t done, std::uint64_t total) {
  const bool appearing = show_progress(done, total);
  if (appearing || since_events_.elapsed() >= PROGRESS_EVENT_INTERVAL.count()) handle_events();
  if (cancelled_) throw Cancelled();
}

bool WorkProgress::show_progress(std::uint64_t done, std::uint64_t total) {
  const bool appearing = !dialog_ && started_.elapsed() >= delay_.count();
  if (appearing) show_dialog();
  if (dialog_) {
    if (total == 0) {
      bar_->setRange(0, 0);
    } else {
      bar_->setRange(0, BAR_STEPS);
      const double part = static_cast<double>(std::min(done, total)) / static_cast<double>(total);
      bar_->setValue(static_cast<int>(part * BAR_STEPS));
    }
  }
  return appearing;
}

void WorkProgress::run(const std::function<void(const ProgressCallback&)>& work) {
  // The work's latest report, taken up by this thread at each tick.
  std::atomic<std::uint64_t> done{0};
  std::atomic<std::uint64_t> total{0};
  // Whether the dialog, once due, has been shown and painted: the work's report that comes when it
  // is due waits for that, so that Cancel pressed at first sight stops the work at that report.
  std::mutex seen_mutex;
  std::condition_variable seen_changed;
  bool seen = false;
  std::exception_ptr failure;
  QEventLoop loop;
  WindowMailbox ended;
  QTimer tick;
  tick.setInterval(PROGRESS_EVENT_INTERVAL);
  QObject::connect(&tick, &QTimer::timeout, &loop, [&] { show_progress(done, total); });
  QTimer appear;
  appear.setSingleShot(true);
  appear.setInterval(delay_);
  QObject::connect(&appear, &QTimer::timeout, &loop, [&] {
    show_progress(done, total);
    handle_events();
    {
      std::lock_guard lock(seen_mutex);
      seen = true;
    }
    seen_changed.notify_all();
  });
  {
    std::jthread worker([&] {
      try {
        work([&](std::uint64_t done_now, std::uint64_t total_now) {
          total = total_now;
          done = done_now;
          if (started_.elapsed() >= delay_.count()) {
            std::unique_lock lock(seen_mutex);
            seen_changed.wait(lock, [&] { return seen; });
          }
          if (cancelled_) throw Cancelled();
        });
      } catch (...) {
        failure = std::current_exception();
      }
      // Posted, so it is heard once the loop runs, however soon the work ends.
      ended.post([&loop] { loop.quit(); });
    });
    appear.start();
    tick.start();
    loop.exec();
  }
  tick.stop();
  appear.stop();
  if (failure) std::rethrow_exception(failure);
}

void WorkProgress::show_dialog() {
  dialog_ = std::make_unique<ProgressDialog>(window_, [this] { cancelled_ = true; });
  dialog_->setObjectName(QStringLiteral("progress"));
  dialog_->setWindowTitle(title_);
  auto* column = new QVBoxLayout(dialog_.get());
  auto* text = new QLabel(label_, dialog_.get());
  bar_ = new QProgressBar(dialog_.get());
  bar_->setRange(0, BAR_STEPS);
  bar_->setMinimumWidth(text->fontMetrics().averageCharWidth() * 40);
  auto* buttons = new QDialogButtonBox(dialog_.get());
  QPushButton* cancel =
      buttons->addButton(QString::fromLatin1(PROGRESS_CANCEL_TEXT), QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("cancel"));
  // A Return held a moment too long after the file dialog would otherwise press the focused
  // button: Cancel is never the default, so Return leaves it alone.
  cancel->setAutoDefault(false);
  cancel->setDefault(false);
  column->addWidget(text);
  column->addWidget(bar_);
  column->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog_.get(), &QDialog::reject);
  // The arrow beside the hourglass says that the dialog takes clicks.
  if (QApplication::overrideCursor() != nullptr) QApplication::changeOverrideCursor(Qt::BusyCursor);
  dialog_->show();
  // Some window managers leave a new window behind the active one without the focus; a keyboard
  // user's Escape must reach the dialog without a click.
  dialog_->raise();
  dialog_->activateWindow();
}

void WorkProgress::handle_events() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  since_events_.restart();
}

bool WorkProgress::eventFilter(QObject* watched, QEvent* event) {
  // A key held down since before the dialog appeared repeats into it; only a fresh press, made
  // with the dialog in view, may cancel.
  if (dialog_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
      static_cast<QKeyEvent*>(event)->isAutoRepeat() && watched->isWidgetType() &&
      static_cast<QWidget*>(watched)->window() == dialog_.get()) {
    return true;
  }
  if (watched == window_ && event->type() == QEvent::Close) {
    close_requested_ = true;
    cancelled_ = true;
    event->ignore();
    return true;
  }
  if (is_user_input(event->type()) && watched->isWidgetType() &&
      static_cast<QWidget*>(watched)->window() == window_) {
    return true;
  }
  return false;
}

}  // namespace tarivo
