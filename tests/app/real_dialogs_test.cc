// The window's upload and export through the real file dialogs and message boxes, answered as a
// user would: where the dialogs open, the form of the paths the messages show, and that nothing
// is left in the user's settings. Its own binary, since the settings' place is fixed by the first
// use of settings in a process: main() points it at a folder (Linux) or registry key (Windows)
// of the test's own, and checks once more after the application has gone.
#ifdef _WIN32
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "app/messages.h"
#include "app/tarivo_app.h"
#include "tests/app/window_test_support.h"

namespace tarivo {
namespace {

using test_support::qstring;
using test_support::TempDir;
using test_support::write_workbook;

// The folder that stands for the user's home (Linux), and the key that stands for the user's part
// of the registry (Windows), for the whole run.
std::filesystem::path& home_folder() {
  static std::filesystem::path home;
  return home;
}

#ifdef _WIN32
HKEY& user_key() {
  static HKEY key = nullptr;
  return key;
}
#endif

// Whether Qt's file dialog has left its settings where it keeps them: QtProject.conf in the
// user's configuration folder, or the key HKCU\Software\QtProject.
bool qt_settings_written() {
#ifdef _WIN32
  HKEY found = nullptr;
  if (::RegOpenKeyExW(user_key(), L"Software\\QtProject", 0, KEY_READ, &found) != ERROR_SUCCESS) {
    return false;
  }
  ::RegCloseKey(found);
  return true;
#else
  std::error_code ignored;
  return std::filesystem::exists(home_folder() / ".config" / "QtProject.conf", ignored);
#endif
}

// What a user did in a file dialog: the folder it opened in, and the file given.
struct FileDialogSeen {
  QString folder;
  QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
  QString title;
};

// Answers the real dialogs as they come up: each file dialog with the next file of `files`,
// typed into its name field, and every message box with OK; records what it saw.
class User : public QObject {
 public:
  explicit User(std::deque<QString> files) : files_(std::move(files)) {
    timer_.setInterval(20);
    connect(&timer_, &QTimer::timeout, this, [this] { act(); });
    timer_.start();
  }

  std::vector<FileDialogSeen> file_dialogs;
  std::vector<QString> boxes;

 private:
  void act() {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* dialog = qobject_cast<QFileDialog*>(modal);
        dialog != nullptr && dialog->isVisible()) {
      file_dialogs.push_back(
          {dialog->directory().absolutePath(), dialog->acceptMode(), dialog->windowTitle()});
      if (files_.empty()) {
        ADD_FAILURE() << "an unexpected file dialog";
        dialog->reject();
        return;
      }
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      ASSERT_NE(name, nullptr);
      name->setText(files_.front());
      files_.pop_front();
      QTest::keyClick(name, Qt::Key_Return);
    } else if (auto* box = qobject_cast<QMessageBox*>(modal); box != nullptr && box->isVisible()) {
      boxes.push_back(box->windowTitle() + QStringLiteral(": ") + box->text());
      box->accept();
    }
  }

  std::deque<QString> files_;
  QTimer timer_;
};

TEST(RealDialogs, OpenInDocumentsThenWhereTheUserWentAndKeepNothing) {
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  ASSERT_TRUE(QDir().mkpath(documents));
  TempDir temp("dialogs");
  write_workbook(temp / "codes.xlsx", {{"HSN", "Description", "Rate"},
                                       {"0401", "milk and cream", "0%"},
                                       {"0402", "milk, concentrated", "5%"}});
  // Typed with forward slashes, which Qt takes on every system; the messages show the system's
  // own form.
  const QString workbook = QDir::fromNativeSeparators(qstring(temp / "codes.xlsx"));
  const QString exported = QDir::fromNativeSeparators(qstring(temp / "milk-results.xlsx"));

  QWidget root;
  TarivoApp app(&root);
  root.show();
  User user({workbook, exported});
  QTest::mouseClick(root.findChild<QPushButton*>(QStringLiteral("upload_button")), Qt::LeftButton);
  ASSERT_EQ(app.df.size(), 2u);
  QTest::keyClicks(root.findChild<QLineEdit*>(QStringLiteral("query")), "milk");
  QTest::mouseClick(root.findChild<QPushButton*>(QStringLiteral("export_button")), Qt::LeftButton);
  EXPECT_TRUE(std::filesystem::exists(temp / "milk-results.xlsx"));

  ASSERT_EQ(user.file_dialogs.size(), 2u);
  EXPECT_EQ(user.file_dialogs[0].mode, QFileDialog::AcceptOpen);
  EXPECT_EQ(user.file_dialogs[0].folder, QDir(documents).absolutePath())
      << "the first dialog of a run opens in Documents";
  EXPECT_EQ(user.file_dialogs[0].title, QString::fromLatin1(OPEN_DIALOG_TITLE));
  EXPECT_EQ(user.file_dialogs[1].mode, QFileDialog::AcceptSave);
  EXPECT_EQ(user.file_dialogs[1].folder, QDir::fromNativeSeparators(qstring(temp.path())))
      << "the next one opens where the user went";
  EXPECT_FALSE(user.file_dialogs[1].title.isEmpty()) << "the save dialog has the system's title";
  ASSERT_EQ(user.boxes.size(), 2u);
  EXPECT_TRUE(user.boxes[0].startsWith(QString::fromLatin1(UPLOAD_SUCCESS_TITLE)));
  EXPECT_EQ(user.boxes[1], QString::fromLatin1(EXPORT_SUCCESS_TITLE) + QStringLiteral(": ") +
                               QString::fromLatin1(EXPORT_SUCCESS_TEXT)
                                   .arg(QStringLiteral("2"), QDir::toNativeSeparators(exported)));
  EXPECT_FALSE(qt_settings_written()) << "the dialogs wrote the user's settings";
}

}  // namespace
}  // namespace tarivo

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" TARIVO_OFFSCREEN_CONFIG);
  const tarivo::test_support::TempDir home("home");
  tarivo::home_folder() = home.path();
#ifdef _WIN32
  // The user's part of the registry is a key of the test's own while it runs.
  const std::wstring name = L"Software\\TarivoTest-" + std::to_wstring(::GetCurrentProcessId());
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, name.c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &tarivo::user_key(), nullptr) != ERROR_SUCCESS ||
      ::RegOverridePredefKey(HKEY_CURRENT_USER, tarivo::user_key()) != ERROR_SUCCESS) {
    std::cerr << "cannot stand in for the user's registry\n";
    return 1;
  }
#else
  qputenv("HOME", QFile::encodeName(QString::fromStdString(home.path().string())));
  qputenv("XDG_CONFIG_HOME",
          QFile::encodeName(QString::fromStdString((home / ".config").string())));
  qunsetenv("XDG_DOCUMENTS_DIR");
#endif
  ::testing::InitGoogleTest(&argc, argv);
  int status = 0;
  {
    QApplication application(argc, argv);
    status = RUN_ALL_TESTS();
  }
  if (tarivo::qt_settings_written()) {
    std::cerr << "Qt's settings were written by the time the program ended\n";
    status = 1;
  }
#ifdef _WIN32
  ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
  ::RegDeleteTreeW(HKEY_CURRENT_USER, name.c_str());
  ::RegDeleteKeyW(HKEY_CURRENT_USER, name.c_str());
#endif
  return status;
}
