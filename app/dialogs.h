// The one seam through which the window asks the user something: file dialogs and message boxes.
// The program answers with the real dialogs; tests put a scripted answer in its place.
#pragma once

#include <QString>
#include <functional>
#include <memory>

class QMessageBox;
class QWidget;

namespace tarivo {

// One question or notice for the user.
struct DialogRequest {
  enum class Kind {
    OPEN_FILE,    // a file to read: title, filter
    SAVE_FILE,    // a file to write: filter, default_suffix; the system's own title
    INFORMATION,  // a modal information box: title, text
    FAILURE,      // a modal error box: title, text
  };
  Kind kind = Kind::INFORMATION;
  QString title;
  QString text;
  QString filter;          // "Excel Files (*.xlsx)"
  QString default_suffix;  // "xlsx": added when the user types a name without one
  bool monospace = false;  // the text is laid out in columns: fixed pitch, lines never wrapped
  QString details;  // INFORMATION: shown behind the box's "Show Details…" button; none if ""
};

// Shows `request` and returns the chosen path, or "" when the user cancels; message boxes return
// "" once the user has closed them.
using DialogHandler = std::function<QString(const DialogRequest& request)>;

// Shows `request` with the system's real dialogs, modal over `parent`. A file dialog opens in the
// user's Documents folder the first time in a run, then in the folder the user last went to, which
// only memory keeps: nothing is written to the user's settings. A chosen file comes back in the
// system's own form (backslashes on Windows).
//   run_dialog(window, {DialogRequest::Kind::OPEN_FILE, "Select Excel File", {}, "Excel Files
//   (*.xlsx *.xls)"})
QString run_dialog(QWidget* parent, const DialogRequest& request);

// Builds, without showing it, the message box that run_dialog shows for an INFORMATION or FAILURE
// request; lets a test look at the box as the user would see it.
std::unique_ptr<QMessageBox> build_message_box(QWidget* parent, const DialogRequest& request);

}  // namespace tarivo
