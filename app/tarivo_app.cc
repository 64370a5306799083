#include "app/tarivo_app.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMargins>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <exception>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "app/hsn_table_model.h"
#include "app/match_highlight_delegate.h"
#include "app/messages.h"
#include "app/query_field.h"
#include "app/window_style.h"
#include "app/work_progress.h"
#include "app/worker.h"
#include "core/export.h"
#include "core/import.h"
#include "core/load_report.h"
#include "core/platform/release_memory.h"
#include "core/search.h"

namespace tarivo {
namespace {

QString to_qstring(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string to_utf8(const QString& text) { return text.toUtf8().toStdString(); }

// The file a dialog named, in the system's own form: wide on Windows, where the narrow form would
// lose a Hindi folder name, and with the backslashes a Windows user reads in messages.
std::filesystem::path file_path(const QString& name) {
  return std::filesystem::path(QDir::toNativeSeparators(name).toStdU16String());
}

// Writes the one line that reports a failed handler; a reason spanning lines is joined into one.
void report_failure(const char* handler, const QString& reason) {
  QString line = QString::fromLatin1(HANDLER_FAILED_REPORT)
                     .arg(QString::fromLatin1(handler), QString(reason).replace('\n', ' '));
  std::cerr << to_utf8(line) << std::endl;
}

// Runs a handler body so that no exception reaches Qt's event loop, which cannot carry one: a
// failure becomes one line on standard error and the window carries on.
template <typename Body>
void guarded(const char* handler, Body&& body) {
  try {
    body();
  } catch (const std::exception& error) {
    report_failure(handler, QString::fromUtf8(error.what()));
  } catch (...) {
    report_failure(handler, QString::fromLatin1(UNKNOWN_FAILURE));
  }
}

// Shows the busy cursor while a workbook loads, and restores it however the load ends.
class BusyCursor {
 public:
  BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
  ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

TarivoApp::TarivoApp(QWidget* root_window) : root(root_window) {
  dialogs = [this](const DialogRequest& request) { return run_dialog(root, request); };
  release_memory = release_free_memory;
  setup_ui();
  mailbox_ = std::make_unique<WindowMailbox>();
  searches_ = std::make_unique<Worker>();
  marking_ = std::make_unique<Worker>();
  commands_ = std::make_unique<CommandGuard>(
      root, std::vector<QWidget*>{upload_button_, export_button_, copy_button_});
}

TarivoApp::~TarivoApp() {
  // The workers stop first, so that none posts to the mailbox that goes next. The widgets belong
  // to root and may outlive this object: the connections end with their context, and the model
  // lets go of the catalogue.
  searches_.reset();
  marking_.reset();
  mailbox_.reset();
  handlers_.reset();
  if (model_) model_->detach();
}

void TarivoApp::setup_ui() {
  prepare_root();
  // The layout's default constraint makes its minimum the window's minimum size, so no control is
  // ever cut off or drawn over another.
  auto* bands = new QVBoxLayout(root);
  bands->setContentsMargins(0, 0, 0, 0);
  bands->setSpacing(0);
  bands->addWidget(build_header_band());
  bands->addWidget(build_controls_band());
  bands->addLayout(build_results_band(), 1);
  bands->addLayout(build_detail_band());
  connect_handlers();
}

void TarivoApp::prepare_root() {
  root->setObjectName(QStringLiteral("root"));
  root->setWindowTitle(QString::fromLatin1(APP_TITLE));
  root->setWindowIcon(app_icon());
  if (root->screen() != nullptr && root->isWindow()) {
    // A window manager's frame is known only once the window is on screen; until then the
    // title bar of the style's own window frames stands in for it, so that the frame's bottom
    // stays on a small screen.
    const QStyle* style = root->style();
    const int border = style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, root);
    const int title = style->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, root);
    const QMargins frame(border, title + border, border, border);
    root->setGeometry(initial_window_geometry(root->screen()->availableGeometry(), frame));
  } else {
    root->resize(WINDOW_SIZE);
  }
  // The look follows the desktop's palette as the window finds it, light or dark.
  colours_ = window_colours(root->palette());
  apply_window_style(root, colours_);
}

QWidget* TarivoApp::build_header_band() {
  auto* header = new QFrame(root);
  header->setObjectName(QStringLiteral("header"));
  auto* header_row = new QHBoxLayout(header);
  header_row->setContentsMargins(12, 10, 12, 10);
  header_row->setSpacing(0);
  auto* caption = new QLabel(QString::fromLatin1(APP_TITLE), header);
  caption->setObjectName(QStringLiteral("caption"));
  caption->setFont(ui_font(CAPTION_POINT_SIZE, true));
  status = new QLabel(QString::fromLatin1(START_STATUS), header);
  status->setObjectName(QStringLiteral("status"));
  // The label's text is its accessible name, and Qt sends a name-change event with every new text,
  // which a screen reader hears although the focus is elsewhere.
  status->setAccessibleDescription(QString::fromLatin1(STATUS_ACCESSIBLE_DESCRIPTION));
  header_row->addWidget(caption);
  header_row->addStretch(1);
  header_row->addWidget(status);
  return header;
}

QWidget* TarivoApp::build_controls_band() {
  auto* controls = new QFrame(root);
  controls->setObjectName(QStringLiteral("controls"));
  upload_button_ = new QPushButton(QString::fromLatin1(UPLOAD_BUTTON_TEXT), controls);
  upload_button_->setObjectName(QStringLiteral("upload_button"));
  auto* search_label = new QLabel(QString::fromLatin1(SEARCH_LABEL_TEXT), controls);
  search_label->setObjectName(QStringLiteral("search_label"));
  query = new QueryField(controls);
  query->setObjectName(QStringLiteral("query"));
  query->setFont(ui_font(QUERY_POINT_SIZE));
  query->setAccessibleName(QString::fromLatin1(QUERY_ACCESSIBLE_NAME));
  // The label names the field for a screen reader.
  search_label->setBuddy(query);
  strict = new QCheckBox(QString::fromLatin1(STRICT_CHECK_TEXT), controls);
  strict->setObjectName(QStringLiteral("strict"));
  strict->setChecked(true);
  strict->setAccessibleDescription(QString::fromLatin1(STRICT_ACCESSIBLE_DESCRIPTION));
  export_button_ = new QPushButton(QString::fromLatin1(EXPORT_BUTTON_TEXT), controls);
  export_button_->setObjectName(QStringLiteral("export_button"));
  copy_button_ = new QPushButton(QString::fromLatin1(COPY_BUTTON_TEXT), controls);
  copy_button_->setObjectName(QStringLiteral("copy_button"));

  // Margins are explicit spacings, so the layout adds none of its own.
  auto* control_row = new QHBoxLayout(controls);
  control_row->setContentsMargins(0, 6, 0, 6);
  control_row->setSpacing(0);
  control_row->addSpacing(CONTROLS_EDGE_SPACING);
  control_row->addWidget(upload_button_);
  control_row->addSpacing(CONTROLS_GROUP_SPACING);
  control_row->addWidget(search_label);
  control_row->addSpacing(LABEL_SPACING);
  control_row->addWidget(query);
  control_row->addSpacing(STRICT_SPACING);
  control_row->addWidget(strict);
  control_row->addSpacing(STRICT_SPACING);
  control_row->addStretch(1);
  control_row->addWidget(export_button_);
  control_row->addSpacing(BUTTON_SPACING);
  control_row->addWidget(copy_button_);
  control_row->addSpacing(BUTTON_SPACING);
  return controls;
}

QLayout* TarivoApp::build_results_band() {
  auto* results_band = new QHBoxLayout();
  results_band->setContentsMargins(12, 6, 12, 8);
  tree = new QTreeView(root);
  tree->setObjectName(QStringLiteral("tree"));
  tree->setAccessibleName(QString::fromLatin1(TREE_ACCESSIBLE_NAME));
  tree->setAccessibleDescription(QString::fromLatin1(TREE_ACCESSIBLE_DESCRIPTION));
  model_ = new HsnTableModel(tree);
  model_->set_catalogue(&df, &parents_);
  model_->marks_wanted = [this](std::uint64_t shown, std::vector<int> positions) {
    mark_rows(shown, std::move(positions));
  };
  model_->set_row_colours(colours_.odd_row, colours_.even_row);
  tree->setModel(model_);
  tree->setItemDelegate(new MatchHighlightDelegate(tree, colours_.match));
  tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tree->setSelectionBehavior(QAbstractItemView::SelectRows);
  apply_list_style(tree, colours_);
  results_band->addWidget(tree);
  return results_band;
}

QLayout* TarivoApp::build_detail_band() {
  auto* detail_band = new QHBoxLayout();
  detail_band->setContentsMargins(12, 4, 12, 12);
  detail = new QPlainTextEdit(root);
  detail->setObjectName(QStringLiteral("detail"));
  detail->setAccessibleName(QString::fromLatin1(DETAIL_ACCESSIBLE_NAME));
  apply_detail_style(detail);
  // Tab moves on to the next control, as everywhere else in the window.
  detail->setTabChangesFocus(true);
  detail_band->addWidget(detail);
  return detail_band;
}

void TarivoApp::connect_handlers() {
  handlers_ = std::make_unique<QObject>();
  QObject* context = handlers_.get();
  QObject::connect(query, &QueryField::key_released, context,
                   [this](QKeyEvent* key) { guarded("on_typing", [&] { on_typing(key); }); });
  QObject::connect(query, &QueryField::enter_pressed, context,
                   [this](QKeyEvent* key) { guarded("on_enter", [&] { on_enter(key); }); });
  QObject::connect(upload_button_, &QPushButton::clicked, context,
                   [this] { guarded("upload_excel", [this] { upload_excel(); }); });
  QObject::connect(export_button_, &QPushButton::clicked, context,
                   [this] { guarded("export_results", [this] { export_results(); }); });
  QObject::connect(copy_button_, &QPushButton::clicked, context,
                   [this] { guarded("copy_selected", [this] { copy_selected(); }); });
  QObject::connect(tree->selectionModel(), &QItemSelectionModel::selectionChanged, context,
                   [this] { guarded("show_detail", [this] { show_detail(); }); });
  busy_timer_ = new QTimer(context);
  busy_timer_->setSingleShot(true);
  busy_timer_->setInterval(SEARCH_BUSY_DELAY);
  QObject::connect(busy_timer_, &QTimer::timeout, context, [this] {
    if (searching_) tree->viewport()->setCursor(Qt::BusyCursor);
  });
}

void TarivoApp::upload_excel() {
  RunningCommand command(*commands_);
  if (!command) return;
  DialogRequest open;
  open.kind = DialogRequest::Kind::OPEN_FILE;
  open.title = QString::fromLatin1(OPEN_DIALOG_TITLE);
  open.filter = QString::fromLatin1(OPEN_DIALOG_FILTER);
  const QString path = dialogs(open);
  if (path.isEmpty()) return;
  // The list that the upload's end shows is its own: no search started before it lands after it.
  cancel_search();

  try {
    HsnTable loaded;
    ParentIndex parents;
    LoadReport report;
    const std::filesystem::path file = file_path(path);
    const bool finished =
        run_with_progress(LOADING_PROGRESS_TEXT, [&](const ProgressCallback& progress) {
          LoadOptions options;
          options.progress = progress;
          options.report = &report;
          loaded = load_excel(file, options);
          // The headings' index too costs time in proportion to the rows.
          parents = ParentIndex(loaded);
        });
    if (!finished) return;
    const std::size_t dropped = df.size();
    df = std::move(loaded);
    parents_ = std::move(parents);
    if (dropped >= RELEASE_MEMORY_ROWS) release_memory();
    const QString count = QString::number(df.size());
    status->setText(QString::fromLatin1(LOADED_STATUS).arg(count));

    show_message(DialogRequest::Kind::INFORMATION, UPLOAD_SUCCESS_TITLE,
                 QString::fromLatin1(UPLOAD_SUCCESS_TEXT).arg(count, to_qstring(render_sample(df))),
                 true, to_qstring(describe_load(report)));

    show_results(df.empty_like());
    // The user's next step is a query: the field takes the keys at once.
    command.focus_at_end(query);
  } catch (const std::exception& error) {
    show_message(DialogRequest::Kind::FAILURE, LOAD_ERROR_TITLE, QString::fromUtf8(error.what()));
    status->setText(QString::fromLatin1(LOAD_FAILED_STATUS));
  }
}

void TarivoApp::on_typing(QKeyEvent* /*event*/) {
  // The release of the Return that closed a command's box may land in the field.
  if (strict->isChecked() || commands_->running()) return;
  start_search(SearchKind::predictive);
}

void TarivoApp::on_enter(QKeyEvent* /*event*/) {
  if (commands_->running()) return;
  start_search(SearchKind::exact);
}

void TarivoApp::start_search(SearchKind kind) {
  std::string text = to_utf8(query->text().trimmed());
  // A key that changed no text would only repeat the search that is showing or on its way.
  if (kind == SearchKind::predictive && last_search_ && *last_search_ == std::pair(kind, text)) {
    return;
  }
  last_search_ = std::pair(kind, text);
  const std::uint64_t generation = ++search_generation_;
  if (!searching_) busy_timer_->start();
  searching_ = true;
  WindowMailbox* mailbox = mailbox_.get();
  const std::size_t first_rows = rows_on_screen();
  // The worker keeps its own copy of the catalogue, which shares the rows' storage, so that an
  // upload may replace df meanwhile.
  searches_->replace([this, mailbox, generation, kind, text = std::move(text), catalogue = df,
                      first_rows](std::stop_token stop) {
    auto outcome = std::make_shared<SearchOutcome>();
    outcome->kind = kind;
    try {
      outcome->found = search(catalogue, kind, text, default_limit(kind), stop);
      if (outcome->found.query) {
        const auto deadline = std::chrono::steady_clock::now() + FIRST_MARKS_TIME;
        const std::size_t rows = std::min(first_rows, outcome->found.rows.size());
        for (std::size_t at = 0; at < rows && std::chrono::steady_clock::now() < deadline; ++at) {
          if (stop.stop_requested()) return;
          outcome->first_marks.push_back(
              mark_row(*outcome->found.query, outcome->found.rows[at], stop));
        }
      }
    } catch (const SearchCancelled&) {
      return;  // a newer search runs
    } catch (const std::exception& error) {
      outcome->found = SearchResult();
      outcome->failure = error.what();
    }
    if (stop.stop_requested()) return;
    mailbox->post([this, generation, outcome] {
      guarded(outcome->kind == SearchKind::predictive ? "on_typing" : "on_enter",
              [&] { finish_search(generation, std::move(*outcome)); });
    });
  });
}

void TarivoApp::finish_search(std::uint64_t generation, SearchOutcome outcome) {
  if (generation != search_generation_) return;
  end_busy();
  if (outcome.failure) {
    const QString message = QString::fromUtf8(*outcome.failure);
    query->mark_invalid(message);
    // Marks asked for while the search ran were dropped with its start; the list asks again.
    model_->forget_wanted_marks();
    throw std::runtime_error(*outcome.failure);
  }
  query->mark_invalid(QString());
  // The query that chose the rows goes with them and marks them.
  show_results(std::move(outcome.found.rows), std::move(outcome.found.query),
               std::move(outcome.first_marks));
}

void TarivoApp::cancel_search() {
  searches_->cancel();
  ++search_generation_;
  last_search_.reset();
  if (searching_) end_busy();
}

void TarivoApp::end_busy() {
  searching_ = false;
  busy_timer_->stop();
  tree->viewport()->unsetCursor();
}

std::size_t TarivoApp::rows_on_screen() const {
  const int row_height = std::max(1, tree->fontMetrics().height());
  return static_cast<std::size_t>(std::max(0, tree->viewport()->height()) / row_height + 2);
}

void TarivoApp::mark_rows(std::uint64_t shown, std::vector<int> positions) {
  const std::shared_ptr<const CompiledQuery>& marks = model_->marks();
  if (!marks) return;
  // The rows' views stay valid while `keep` shares their storage, whatever the window shows next.
  const HsnTable& table = model_->table();
  std::vector<HsnRow> rows;
  rows.reserve(positions.size());
  for (const int at : positions) rows.push_back(table[static_cast<std::size_t>(at)]);
  WindowMailbox* mailbox = mailbox_.get();
  marking_->post([this, mailbox, shown, marks, keep = table.head(0), rows = std::move(rows),
                  positions = std::move(positions)](std::stop_token stop) {
    // Delivered in batches, so that a slow pattern shows its marks row by row and a quick one
    // repaints once.
    constexpr auto BATCH_TIME = std::chrono::milliseconds(15);
    auto batch_start = std::chrono::steady_clock::now();
    auto done = std::make_shared<std::vector<RowMarks>>();
    auto at = std::make_shared<std::vector<int>>();
    const auto deliver = [&] {
      if (at->empty()) return;
      mailbox->post([this, shown, done, at] {
        if (model_) model_->add_marks(shown, *at, *done);
      });
      done = std::make_shared<std::vector<RowMarks>>();
      at = std::make_shared<std::vector<int>>();
      batch_start = std::chrono::steady_clock::now();
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (stop.stop_requested()) return;
      try {
        done->push_back(mark_row(*marks, rows[i], stop));
      } catch (const SearchCancelled&) {
        return;  // the rows are no longer shown
      } catch (const std::exception&) {
        return;  // out of memory: the rows stay unmarked
      }
      at->push_back(positions[i]);
      if (std::chrono::steady_clock::now() - batch_start >= BATCH_TIME) deliver();
    }
    deliver();
  });
}

bool TarivoApp::run_with_progress(const char* label,
                                  const std::function<void(const ProgressCallback&)>& work) {
  bool close_requested = false;
  {
    BusyCursor busy;
    WorkProgress progress(root, QString::fromLatin1(APP_TITLE), QString::fromUtf8(label),
                          progress_delay);
    try {
      progress.run(work);
      return true;
    } catch (const Cancelled&) {
      close_requested = progress.close_requested();
    }
  }
  // Only now, with the progress gone, does a close request reach the window, which closes once
  // the command has ended.
  if (close_requested) root->close();
  return false;
}

void TarivoApp::show_results(HsnTable table, std::shared_ptr<const CompiledQuery> marks,
                             std::vector<RowMarks> first_marks) {
  const std::size_t dropped = results.size();
  results = std::move(table);
  // The marks still to come are for the rows going now.
  marking_->cancel();
  // The model's copy shares the rows; once it is replaced too, nothing holds the dropped ones.
  model_->replace(results, std::move(marks), std::move(first_marks));
  if (dropped >= RELEASE_MEMORY_ROWS) release_memory();
  if (results.empty()) {
    status->setText(QString::fromLatin1(NO_MATCHES_STATUS));
  } else {
    status->setText(QString::fromLatin1(FOUND_STATUS).arg(results.size()));
  }
}

void TarivoApp::show_message(DialogRequest::Kind kind, const char* title, const QString& text,
                             bool monospace, const QString& details) {
  DialogRequest message;
  message.kind = kind;
  message.title = QString::fromLatin1(title);
  message.text = text;
  message.monospace = monospace;
  message.details = details;
  commands_->hear_pending_requests();
  dialogs(message);
}

std::optional<TarivoApp::DisplayedRow> TarivoApp::selected_row() const {
  const QModelIndexList rows = tree->selectionModel()->selectedRows();
  if (rows.isEmpty()) return std::nullopt;
  const QModelIndex topmost = *std::min_element(
      rows.begin(), rows.end(),
      [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  auto shown = [&](int column) {
    return model_->index(topmost.row(), column).data(Qt::DisplayRole).toString();
  };
  return DisplayedRow{shown(0), shown(1), shown(2)};
}

void TarivoApp::show_detail() {
  const std::optional<DisplayedRow> row = selected_row();
  if (!row) return;
  detail->setPlainText(
      QString::fromLatin1(DETAIL_TEXT).arg(row->code, row->rate, row->description));
}

void TarivoApp::copy_selected() {
  RunningCommand command(*commands_);
  if (!command) return;
  const std::optional<DisplayedRow> row = selected_row();
  if (!row) {
    show_message(DialogRequest::Kind::INFORMATION, COPY_TITLE,
                 QString::fromLatin1(NOTHING_SELECTED_TEXT));
    return;
  }
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(QString::fromLatin1(COPY_LINE).arg(row->code, row->rate, row->description));
  status->setText(QString::fromLatin1(COPIED_STATUS));
}

void TarivoApp::export_results() {
  RunningCommand command(*commands_);
  if (!command) return;
  // A copy, which shares the rows' storage: the export reads it on a worker while a search that
  // was on its way may replace `results`.
  const HsnTable table = results.empty() ? df : results;
  if (table.empty()) {
    show_message(DialogRequest::Kind::INFORMATION, EXPORT_TITLE, QString::fromLatin1(NO_DATA_TEXT));
    return;
  }

  DialogRequest save;
  save.kind = DialogRequest::Kind::SAVE_FILE;
  save.filter = QString::fromLatin1(SAVE_DIALOG_FILTER);
  save.default_suffix = QString::fromLatin1(SAVE_DEFAULT_SUFFIX);
  const QString path = dialogs(save);
  if (path.isEmpty()) return;

  try {
    const bool finished = run_with_progress(
        EXPORTING_PROGRESS_TEXT,
        [&](const ProgressCallback& progress) { save_excel(table, file_path(path), progress); });
    if (!finished) return;
    const QString count = QString::number(table.size());
    show_message(
        DialogRequest::Kind::INFORMATION, EXPORT_SUCCESS_TITLE,
        QString::fromLatin1(EXPORT_SUCCESS_TEXT).arg(count, QDir::toNativeSeparators(path)));
    status->setText(QString::fromLatin1(EXPORTED_STATUS).arg(count));
  } catch (const std::exception& error) {
    show_message(DialogRequest::Kind::FAILURE, EXPORT_ERROR_TITLE, QString::fromUtf8(error.what()));
  }
}

}  // namespace tarivo
