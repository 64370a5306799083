// Shared pieces of the window tests: a scripted stand-in for the dialogs, workbook fixtures built
// in the test, and a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QTest>
#include <deque>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/dialogs.h"
#include "app/tarivo_app.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_fixture.h"

// Lets GoogleTest print a QString as its text.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace tarivo::test_support {

// Answers the window's dialogs from a queue set in advance and records every request. A dialog
// that finds the queue empty fails the test and is cancelled, so a test never waits on a user.
class DialogScript {
 public:
  // The answer to the next request: a path for a file dialog, "" to cancel; message boxes take
  // their answer too, so the order of requests is checked.
  void answer(QString reply) { answers_.push_back(std::move(reply)); }
  // Runs for every request before it is answered; lets a test look at the window while a box is
  // open.
  std::function<void(const DialogRequest&)> on_request;

  const std::vector<DialogRequest>& requests() const { return requests_; }
  bool all_answered() const { return answers_.empty(); }

  DialogHandler handler() {
    return [this](const DialogRequest& request) {
      requests_.push_back(request);
      if (on_request) on_request(request);
      if (answers_.empty()) {
        ADD_FAILURE() << "unexpected dialog: " << request.title.toStdString() << " / "
                      << request.text.toStdString();
        return QString();
      }
      QString reply = answers_.front();
      answers_.pop_front();
      return reply;
    };
  }

 private:
  std::deque<QString> answers_;
  std::vector<DialogRequest> requests_;
};

// Writes a one-sheet workbook whose cells are the given texts; an empty text leaves its cell
// empty.
inline void write_workbook(const std::filesystem::path& path,
                           const std::vector<std::vector<std::string>>& rows) {
  write_file(path, make_workbook({text_rows(rows)}));
}

// Waits, handling events, until the window has shown the outcome of the searches started so far.
inline void settle(const TarivoApp& app) {
  EXPECT_TRUE(QTest::qWaitFor([&] { return !app.searching(); }, 60'000)) << "a search never ended";
}

inline QString qstring(const std::filesystem::path& path) {
  return QString::fromStdString(path.string());
}

}  // namespace tarivo::test_support
