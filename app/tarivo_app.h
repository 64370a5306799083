// The Tarivo window: its widgets, its state (the catalogue and the last results) and the commands
// behind its buttons, search field and list. Its texts are in messages.h; its look, its size at
// start and its icon in window_style.h.
#pragma once

#include <QPointer>
#include <QString>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/command_guard.h"
#include "app/dialogs.h"
#include "app/hsn_table_model.h"
#include "app/messages.h"
#include "app/query_field.h"
#include "app/window_style.h"
#include "app/work_progress.h"
#include "app/worker.h"
#include "core/hierarchy.h"
#include "core/hsn_table.h"
#include "core/progress.h"
#include "core/search.h"

class QCheckBox;
class QKeyEvent;
class QLabel;
class QLayout;
class QObject;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QTreeView;
class QWidget;

namespace tarivo {

// A dropped table of at least this many rows has its memory given back to the system; below it
// the cost of asking outweighs what comes back.
inline constexpr std::size_t RELEASE_MEMORY_ROWS = 10'000;

// How long a search runs before the list shows that it is working (the busy cursor over it).
inline constexpr std::chrono::milliseconds SEARCH_BUSY_DELAY{150};
// How long a search spends marking the rows of its first screen before it delivers them; rows it
// has not marked by then are marked as the list comes to paint them.
inline constexpr std::chrono::milliseconds FIRST_MARKS_TIME{100};

// The window. A plain class: the entry makes one on the top-level window and keeps it for the
// life of the program. Widgets are children of `root`; each has its attribute's name as its
// objectName ("strict", "status", "query", "tree", "detail"), so tests find them.
class TarivoApp {
 public:
  // Sets root, df and results (both empty) and builds the window; the strict box starts ticked.
  explicit TarivoApp(QWidget* root);
  TarivoApp(const TarivoApp&) = delete;
  TarivoApp& operator=(const TarivoApp&) = delete;
  ~TarivoApp();

  // Builds the window band by band, from the header at the top to the detail box at the bottom,
  // and connects the buttons, the search field and the list to the handlers.
  void setup_ui();

  // "Upload Excel": asks for a workbook, loads it as the new catalogue and reports the count and a
  // sample, then puts the focus in the search field; on failure shows "Load Error" and keeps df,
  // results, the list and the detail box. A load that lasts shows "Loading codes…" with Cancel; a
  // cancelled load changes nothing and shows no box. Like every command, it does nothing while
  // another command (upload, export, copy) runs, and the three buttons are disabled while it runs,
  // its message boxes included; a request to close the window meanwhile closes it at the end.
  void upload_excel();

  // Every key release in the search field: with strict mode off, starts search_predictive of the
  // trimmed field text, unless the search started last was that very one (a key that changed no
  // text, such as Shift or an arrow, starts nothing). The search runs on a worker thread and
  // cancels the one before it; the list and the status keep what they show until its result
  // arrives, and then change together, so that only the newest query's result is ever shown. A
  // search that lasts more than SEARCH_BUSY_DELAY shows the busy cursor over the list. A failed
  // search changes nothing but the search field, which shows the failure until a search
  // succeeds, and writes its one line to standard error ("Tarivo: on_typing failed: …"). Does
  // nothing while a command runs, whose end decides what the list shows. `event` is not used.
  void on_typing(QKeyEvent* event = nullptr);

  // Return in the search field: starts search_exact of the trimmed field text, whatever the strict
  // box says, as on_typing starts its search ("Tarivo: on_enter failed: …" on failure); nothing
  // happens while a command runs. `event` is not used.
  void on_enter(QKeyEvent* event = nullptr);

  // Whether a search started by on_typing or on_enter has yet to show its outcome.
  bool searching() const { return searching_; }

  // Makes `table` the `results`, shows it in the list and sets the status ("Found 3 matching
  // rows.", or "No matches found." for an empty table). The list marks what `marks`, the compiled
  // query that found the rows, finds in them (`first_marks` are those of its first rows, already
  // worked out); nothing when it is null. The other rows' marks are worked out on a worker thread
  // as the list comes to paint them. The detail box is left as it is. A replaced table of
  // RELEASE_MEMORY_ROWS rows or more has its memory given back (release_memory).
  void show_results(HsnTable table, std::shared_ptr<const CompiledQuery> marks = nullptr,
                    std::vector<RowMarks> first_marks = {});

  // Every change of the list's selection: writes the topmost selected row into the detail box;
  // with nothing selected the box keeps its content.
  void show_detail();

  // "Copy Selected": puts the topmost selected row on the clipboard as one line, or shows the
  // "Copy" box when nothing is selected. Does nothing while another command runs.
  void copy_selected();

  // "Export Results": writes `results`, or `df` when the list shows nothing, to a workbook the
  // user picks, and reports the count; a failed write shows "Export Error" and keeps the file that
  // was at the target. A long export shows "Exporting rows…" with Cancel; a cancelled one keeps
  // the file at the target and shows no box. Does nothing while another command runs.
  void export_results();

  QWidget* root = nullptr;
  HsnTable df;
  HsnTable results;
  QCheckBox* strict = nullptr;
  QLabel* status = nullptr;
  QueryField* query = nullptr;
  QTreeView* tree = nullptr;
  QPlainTextEdit* detail = nullptr;

  // Asks the user every question and shows every message box; the real dialogs by default.
  DialogHandler dialogs;
  // How long a load or an export runs before its progress dialog appears.
  std::chrono::milliseconds progress_delay = PROGRESS_DELAY;
  // Gives freed memory back to the system after a large table is dropped; release_free_memory by
  // default.
  std::function<void()> release_memory;

 private:
  struct DisplayedRow {
    QString code;
    QString description;
    QString rate;
  };
  // The window's name, title, size at start and look.
  void prepare_root();
  // The bands of the window, top to bottom; each builder makes its widgets, sets the members that
  // hold them and returns the band for setup_ui to stack.
  // The header: the caption at the left, the status line at the right.
  QWidget* build_header_band();
  // The controls: upload, the search field and the strict box from the left; export and copy
  // from the right.
  QWidget* build_controls_band();
  // The result list, which takes the height the other bands leave.
  QLayout* build_results_band();
  // The detail box under the list.
  QLayout* build_detail_band();
  // Connects the buttons, the search field's keys and the list's selection to their handlers,
  // each through a wrapper that keeps exceptions out of Qt's event loop.
  void connect_handlers();

  // Shows an information or error box through `dialogs` and waits until it is closed; `details`
  // goes behind its "Show Details…" button. A request to close the window made while the command
  // worked is heard first, since the box would make Qt drop it.
  void show_message(DialogRequest::Kind kind, const char* title, const QString& text,
                    bool monospace = false, const QString& details = QString());
  // The values of the topmost selected row as the list shows them; nothing when none is selected.
  std::optional<DisplayedRow> selected_row() const;
  // Runs `work` on a worker thread, with a progress callback, while the window's thread shows the
  // dialog labelled `label` when the work lasts. Returns false when the user cancelled it, which
  // `work` undoes; a request to close the window made meanwhile cancels it and closes the window
  // once the command has ended. Whatever else `work` throws passes.
  bool run_with_progress(const char* label,
                         const std::function<void(const ProgressCallback&)>& work);

  // What a search delivers to the window's thread: the rows and the marks of the first of them,
  // or the failure's message.
  struct SearchOutcome {
    SearchKind kind = SearchKind::exact;
    SearchResult found;
    std::vector<RowMarks> first_marks;
    std::optional<std::string> failure;
  };
  // Starts the search `kind` of the trimmed field text over `df` on the search worker, in place of
  // any search still running; the query is compiled once, for the rows and their marks.
  void start_search(SearchKind kind);
  // Shows the outcome of the search `generation`, unless a newer search has started since: the
  // rows marked by the query that found them, or, on failure, the failure's message on the search
  // field and on standard error, changing nothing else.
  void finish_search(std::uint64_t generation, SearchOutcome outcome);
  // Stops the search that runs, whose outcome is then never shown.
  void cancel_search();
  // Ends the busy state of a search: the timer of the busy cursor, and the cursor itself.
  void end_busy();
  // How many rows the list shows at once, for the marks a search works out with its rows.
  std::size_t rows_on_screen() const;
  // Works out the marks of the rows at `positions` of the table the model shows as `shown`, on
  // the marks worker, and brings them to the model.
  void mark_rows(std::uint64_t shown, std::vector<int> positions);

  // The colours of the window's look, chosen once from the palette it was built under.
  WindowColours colours_;
  QPointer<HsnTableModel> model_;
  // The headings of `df`, for the parent chain in the list's tooltips.
  ParentIndex parents_;
  QPushButton* upload_button_ = nullptr;
  QPushButton* export_button_ = nullptr;
  QPushButton* copy_button_ = nullptr;
  // Lets one command run at a time: upload, export and copy, each with its dialogs and boxes.
  std::unique_ptr<CommandGuard> commands_;
  // The context of every connection to a handler: deleting it ends them all, so none outlives
  // this object while the widgets, which belong to root, may.
  std::unique_ptr<QObject> handlers_;
  // Where the workers hand their outcomes to the window's thread; it outlives them.
  std::unique_ptr<WindowMailbox> mailbox_;
  // The searches, newest first: each one started cancels the one before.
  std::unique_ptr<Worker> searches_;
  // The marks of rows the list comes to paint, worked out for the table shown.
  std::unique_ptr<Worker> marking_;
  // The number of the newest search started; an outcome of any other is dropped.
  std::uint64_t search_generation_ = 0;
  bool searching_ = false;
  // The kind and text of the search started last, so that a key that changes no text starts none.
  std::optional<std::pair<SearchKind, std::string>> last_search_;
  // Shows the busy cursor over the list once a search has run for SEARCH_BUSY_DELAY.
  QTimer* busy_timer_ = nullptr;
};

}  // namespace tarivo
