// The progress dialog of long work (reading a workbook, writing an export), which runs on a worker
// thread while the window's thread keeps handling events: the dialog appears once the work
// outlasts a short delay, and lets the user cancel.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/progress.h"

class QDialog;
class QEvent;
class QProgressBar;
class QWidget;

namespace tarivo {

// How long work runs before its progress dialog appears, so that short work shows nothing.
inline constexpr std::chrono::milliseconds PROGRESS_DELAY{300};
// The longest the window goes without handling its events while work runs.
inline constexpr std::chrono::milliseconds PROGRESS_EVENT_INTERVAL{30};
// The dialog's button.
inline constexpr char PROGRESS_CANCEL_TEXT[] = "Cancel";

// Watches one piece of long work from its start to its end (the object's lifetime). While it
// lives, user input to `window` is held back, so nothing the window offers can start while the
// work runs, and a request to close `window` cancels the work instead of closing it at once; the
// caller closes the window afterwards when close_requested() says so. run() runs the work on a
// worker thread while the window's thread handles its events; work on the window's own thread
// calls report() (through callback()) now and then instead. Either way, after `delay` the dialog
// "<title>" with `label`, a bar and "Cancel" appears, and the window and the dialog repaint.
// "Cancel" is not the default button, so Return does not press it, and auto-repeated keys (one
// held down since before the dialog appeared) do nothing in the dialog.
// Not modal in Qt's sense, since Qt drops a close request to a window under a modal dialog.
//   WorkProgress progress(root, "Tarivo", "Loading codes…");
//   progress.run([&](const ProgressCallback& report) { table = load_excel(path, {.progress =
//   report}); });   // throws Cancelled on Cancel
class WorkProgress : public QObject {
 public:
  // Starts holding back input and lets the window repaint what a dialog closed just before
  // covered, so that it does not stay frozen on screen during the work.
  WorkProgress(QWidget* window, QString title, QString label,
               std::chrono::milliseconds delay = PROGRESS_DELAY);
  WorkProgress(const WorkProgress&) = delete;
  WorkProgress& operator=(const WorkProgress&) = delete;
  // Closes the dialog; input reaches the window again.
  ~WorkProgress() override;

  // Hears that `done` of `total` units are done (`total` 0: not known). Shows the dialog once the
  // delay has passed, moves its bar, and handles pending events at most every
  // PROGRESS_EVENT_INTERVAL. Throws Cancelled once the user has pressed "Cancel", closed the
  // dialog or asked to close the window.
  void report(std::uint64_t done, std::uint64_t total);
  // report() as a callback for the core.
  ProgressCallback callback();

  // Runs `work` on a worker thread and returns when it has returned, rethrowing whatever it threw.
  // Meanwhile this thread handles the window's events in a loop of its own, shows the dialog once
  // the delay has passed and moves its bar every PROGRESS_EVENT_INTERVAL. `work` is given a
  // callback to call from its thread now and then with its progress; the callback throws
  // Cancelled once the user has pressed "Cancel", closed the dialog or asked to close the window.
  void run(const std::function<void(const ProgressCallback&)>& work);

  // Whether the user asked to close the window while the work ran.
  bool close_requested() const { return close_requested_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Shows the dialog once the delay has passed and moves its bar; true when it has just appeared.
  bool show_progress(std::uint64_t done, std::uint64_t total);
  void show_dialog();
  void handle_events();

  QWidget* window_;
  QString title_;
  QString label_;
  std::chrono::milliseconds delay_;
  QElapsedTimer started_;
  QElapsedTimer since_events_;
  std::unique_ptr<QDialog> dialog_;
  QProgressBar* bar_ = nullptr;
  // Read by the work's thread in run().
  std::atomic<bool> cancelled_{false};
  bool close_requested_ = false;
};

}  // namespace tarivo
