// Keeps the window's commands apart: while one runs, with its dialogs and message boxes, no other
// starts, and a request to close the window waits for its end.
#pragma once

#include <QObject>
#include <QPointer>
#include <vector>

class QEvent;
class QWidget;

namespace tarivo {

// The commands of one window. A dialog's event loop handles the window's events until it returns,
// so a click that arrives in the same batch as the key that closed a box reaches the window while
// the command that opened the box has not finished; the guard lets no command start then.
//   CommandGuard commands(root, {upload_button, export_button});
//   RunningCommand command(commands);
//   if (!command) return;   // another command runs
class CommandGuard : public QObject {
 public:
  // Guards the commands of `window`; `controls` are the buttons that start them, disabled while
  // any command runs.
  CommandGuard(QWidget* window, std::vector<QWidget*> controls);
  CommandGuard(const CommandGuard&) = delete;
  CommandGuard& operator=(const CommandGuard&) = delete;
  ~CommandGuard() override;

  // Whether a command runs now.
  bool running() const { return running_; }

  // Handles the window's pending events except user input, which waits. A request to close the
  // window made while the command worked without looking at its events is heard now: under a
  // modal box Qt would drop it. Call it before a command opens a box.
  void hear_pending_requests();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class RunningCommand;

  // Starts a command: returns false, changing nothing, while another runs. Otherwise disables the
  // controls and holds back any request to close the window until finish().
  bool start();
  // Ends the command: enables the controls, puts the keyboard focus on `focus` (where it was at
  // start() when null), then closes the window if that was asked meanwhile.
  void finish(QWidget* focus);

  QWidget* window_;
  std::vector<QPointer<QWidget>> controls_;
  QPointer<QWidget> focus_at_start_;
  bool running_ = false;
  bool close_requested_ = false;
};

// One command, from its start to its end (the object's lifetime). It converts to false when
// another command was running; the caller then returns at once and the object does nothing.
class RunningCommand {
 public:
  explicit RunningCommand(CommandGuard& guard) : guard_(guard), started_(guard.start()) {}
  RunningCommand(const RunningCommand&) = delete;
  RunningCommand& operator=(const RunningCommand&) = delete;
  ~RunningCommand() {
    if (started_) guard_.finish(focus_at_end_);
  }

  explicit operator bool() const { return started_; }

  // Where the keyboard focus goes when the command ends, in place of where it was at the start.
  void focus_at_end(QWidget* widget) { focus_at_end_ = widget; }

 private:
  CommandGuard& guard_;
  bool started_;
  QPointer<QWidget> focus_at_end_;
};

}  // namespace tarivo
