// The progress dialog of long work that runs on the window's own thread (reading a workbook,
// writing an export): it appears once the work outlasts a short delay, keeps the window painted,
// and lets the user cancel.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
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
// caller closes the window afterwards when close_requested() says so. The work calls report()
// (through callback()) now and then: after `delay` the dialog "<title>" with `label`, a bar and
// "Cancel" appears, and the window's events are handled so that it and the dialog repaint.
// "Cancel" is not the default button, so Return does not press it, and auto-repeated keys (one
// held down since before the dialog appeared) do nothing in the dialog.
// Not modal in Qt's sense, since Qt drops a close request to a window under a modal dialog.
//   WorkProgress progress(root, "Tarivo", "Loading codes…");
//   load_excel(path, {.progress = progress.callback()});   // throws Cancelled on Cancel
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

  // Whether the user asked to close the window while the work ran.
  bool close_requested() const { return close_requested_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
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
  bool cancelled_ = false;
  bool close_requested_ = false;
};

}  // namespace tarivo
