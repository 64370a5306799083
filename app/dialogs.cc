#include "app/dialogs.h"

#include <QFileDialog>
#include <QFontDatabase>
#include <QLabel>
#include <QMessageBox>

namespace tarivo {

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
      return QFileDialog::getOpenFileName(parent, request.title, QString(), request.filter);
    case DialogRequest::Kind::SAVE_FILE: {
      QFileDialog dialog(parent);
      dialog.setAcceptMode(QFileDialog::AcceptSave);
      dialog.setFileMode(QFileDialog::AnyFile);
      dialog.setNameFilter(request.filter);
      dialog.setDefaultSuffix(request.default_suffix);
      if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
      return dialog.selectedFiles().constFirst();
    }
    case DialogRequest::Kind::INFORMATION:
    case DialogRequest::Kind::FAILURE:
      build_message_box(parent, request)->exec();
      return QString();
  }
  return QString();
}

}  // namespace tarivo
