#include "app/dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QMessageBox>
#include <QStandardPaths>

namespace tarivo {
namespace {

// The folder the next file dialog opens in: the one the user last went to in this run, kept in
// memory only.
QString& last_folder() {
  static QString folder;
  return folder;
}

// The file dialog of each kind, made once and kept until the program ends. Qt's file dialog
// writes its history and its last folder to the user's settings (QtProject.conf, or
// HKCU\Software\QtProject on Windows) when it is destroyed; the program keeps nothing between
// runs, so its dialogs are never destroyed. Neither has a parent between showings, so that no
// window takes one with it.
QFileDialog& kept_dialog(DialogRequest::Kind kind) {
  static QFileDialog* open = nullptr;
  static QFileDialog* save = nullptr;
  QFileDialog*& dialog = kind == DialogRequest::Kind::SAVE_FILE ? save : open;
  if (dialog == nullptr) {
    dialog = new QFileDialog;
    if (kind == DialogRequest::Kind::SAVE_FILE) {
      dialog->setAcceptMode(QFileDialog::AcceptSave);
      dialog->setFileMode(QFileDialog::AnyFile);
    } else {
      dialog->setAcceptMode(QFileDialog::AcceptOpen);
      dialog->setFileMode(QFileDialog::ExistingFile);
    }
  }
  return *dialog;
}

// Shows a file dialog for `request` modal over `parent` and returns the chosen file in the
// system's own form, or "" when the user cancels.
QString choose_file(QWidget* parent, const DialogRequest& request) {
  QFileDialog& dialog = kept_dialog(request.kind);
  if (last_folder().isEmpty()) {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    last_folder() =
        !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
  }
  dialog.setParent(parent, dialog.windowFlags());
  // A dialog without a title of its own keeps the system's ("Save As").
  if (!request.title.isEmpty()) dialog.setWindowTitle(request.title);
  dialog.setNameFilter(request.filter);
  dialog.setDefaultSuffix(request.default_suffix);
  dialog.setDirectory(last_folder());
  dialog.selectFile(QString());
  const bool accepted = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
  const QString chosen = accepted ? dialog.selectedFiles().constFirst() : QString();
  dialog.setParent(nullptr, dialog.windowFlags());
  last_folder() = accepted ? QFileInfo(chosen).absolutePath() : dialog.directory().absolutePath();
  return QDir::toNativeSeparators(chosen);
}

}  // namespace

std::unique_ptr<QMessageBox> build_message_box(QWidget* parent, const DialogRequest& request) {
  QMessageBox::Icon icon = request.kind == DialogRequest::Kind::FAILURE ? QMessageBox::Critical
                                                                        : QMessageBox::Information;
  auto box =
      std::make_unique<QMessageBox>(icon, request.title, request.text, QMessageBox::Ok, parent);
  if (request.monospace) {
    // A message box wraps any plain text wider than half the screen, which would break the
    // columns; preformatted text keeps its lines whole and is set in a fixed-pitch font, and the
    // box grows to fit it. Only the text changes font: the button looks like every other button.
    box->setTextFormat(Qt::RichText);
    box->setText(QStringLiteral("<pre>") + request.text.toHtmlEscaped() + QStringLiteral("</pre>"));
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
      label->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    }
  } else {
    box->setTextFormat(Qt::PlainText);
  }
  if (!request.details.isEmpty()) box->setDetailedText(request.details);
  return box;
}

QString run_dialog(QWidget* parent, const DialogRequest& request) {
  switch (request.kind) {
    case DialogRequest::Kind::OPEN_FILE:
    case DialogRequest::Kind::SAVE_FILE:
      return choose_file(parent, request);
    case DialogRequest::Kind::INFORMATION:
    case DialogRequest::Kind::FAILURE:
      build_message_box(parent, request)->exec();
      return QString();
  }
  return QString();
}

}  // namespace tarivo
