#include "app/tarivo_app.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTextDocument>
#include <QToolTip>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <utility>

#include "app/hsn_table_model.h"
#include "app/match_highlight_delegate.h"
#include "app/release_memory.h"
#include "app/work_progress.h"
#include "core/import.h"
#include "core/load_report.h"
#include "core/search.h"
#include "core/xlsx/writer.h"

namespace tarivo {
namespace {

constexpr char FONT_FAMILY[] = "Segoe UI";
constexpr std::array<int, 3> COLUMN_WIDTHS{100, 800, 100};
constexpr int DESCRIPTION_COLUMN = 1;
// The search field prefers 40 characters and is the first control to give width up, down to 15.
constexpr int QUERY_WIDTH_CHARS = 40;
constexpr int QUERY_MIN_WIDTH_CHARS = 15;
// The detail box prefers 6 lines and gives height up before the list does, down to 3 lines; the
// list never shows fewer than 8 rows.
constexpr int DETAIL_HEIGHT_LINES = 6;
constexpr int DETAIL_MIN_LINES = 3;
constexpr int LIST_MIN_ROWS = 8;

// Colours by object name; the band's buttons share one look, and dialogs keep the system's. The
// window's own background is set with its palette, since a style sheet on it would reach every
// child. A control that has the focus shows a blue frame, whose second pixel comes out of the
// padding so that the control keeps its size; a search field holding an invalid pattern shows a
// red one.
constexpr char STYLE_SHEET[] = R"(
#header { background: #eaf3f8; }
#caption { color: #064a7a; background: #eaf3f8; }
#status { color: #333; background: #eaf3f8; }
#controls { background: #f8fafb; }
#search_label, #strict { background: #f8fafb; }
#controls QPushButton {
  background: #e7eef8; border: 1px solid #b7c6d9; border-radius: 3px; padding: 4px 12px;
}
#controls QPushButton:hover { background: #dce7f5; }
#controls QPushButton:pressed { background: #cbdaee; }
#query { background: white; border: 1px solid #8a8f94; padding: 1px 2px; }
#tree, #detail { background: white; border: 1px solid #c2c7cc; padding: 1px; }
#strict { border: 1px solid transparent; border-radius: 3px; padding: 1px 3px; }

#controls QPushButton:focus { border: 2px solid #2a7ab8; padding: 3px 11px; }
#query:focus { border: 2px solid #2a7ab8; padding: 0px 1px; }
#tree:focus, #detail:focus { border: 2px solid #2a7ab8; padding: 0px; }
#strict:focus { border-color: #2a7ab8; }

#query[invalid="true"] { border: 2px solid #d32f2f; padding: 0px 1px; }
)";

QString to_qstring(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string to_utf8(const QString& text) { return text.toUtf8().toStdString(); }

// "Segoe UI" is asked for by name; where it is missing the style hint makes the font system pick
// the platform's sans-serif face instead of an arbitrary one.
QFont ui_font(int point_size, bool bold = false) {
  QFont font(QString::fromLatin1(FONT_FAMILY), point_size, bold ? QFont::Bold : QFont::Normal);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

// Runs a handler body so that no exception reaches Qt's event loop, which cannot carry one: a
// failure becomes one line on standard error and the window carries on.
// Writes the one line that reports a failed handler; a reason spanning lines is joined into one.
void report_failure(const char* handler, const QString& reason) {
  QString line = QString::fromLatin1(HANDLER_FAILED_REPORT)
                     .arg(QString::fromLatin1(handler), QString(reason).replace('\n', ' '));
  std::cerr << to_utf8(line) << std::endl;
}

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

// Sends the search field's key events to the window's handlers: every release to on_typing, a
// press of Return (or the keypad's Enter) to on_enter. The event still reaches the field.
class KeyForwarder : public QObject {
 public:
  KeyForwarder(TarivoApp& app, QObject* parent) : QObject(parent), app_(app) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyRelease) {
      auto* key = static_cast<QKeyEvent*>(event);
      guarded("on_typing", [&] { app_.on_typing(key); });
    } else if (event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        guarded("on_enter", [&] { app_.on_enter(key); });
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  TarivoApp& app_;
};

// The search field: prefers QUERY_WIDTH_CHARS characters, as a field of fixed width would, but may
// shrink to QUERY_MIN_WIDTH_CHARS when the window is narrow.
class QueryField : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;

  QSize sizeHint() const override {
    return QSize(width_for(QUERY_WIDTH_CHARS), QLineEdit::sizeHint().height());
  }
  QSize minimumSizeHint() const override {
    return QSize(width_for(QUERY_MIN_WIDTH_CHARS), QLineEdit::minimumSizeHint().height());
  }

 private:
  int width_for(int chars) const {
    return fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars + 8;
  }
};

// Shows the busy cursor while a workbook loads, and restores it however the load ends.
class BusyCursor {
 public:
  BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
  ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

QSize initial_window_size(QSize available) { return WINDOW_SIZE.boundedTo(available); }

TarivoApp::TarivoApp(QWidget* root_window) : root(root_window) {
  dialogs = [this](const DialogRequest& request) { return run_dialog(root, request); };
  release_memory = release_free_memory;
  setup_ui();
}

TarivoApp::~TarivoApp() {
  // The widgets belong to root and may outlive this object: deleting the forwarder removes its
  // filter and every connection made in its name, and the model lets go of the catalogue.
  delete key_forwarder_;
  if (model_) model_->detach();
}

void TarivoApp::setup_ui() {
  root->setObjectName(QStringLiteral("root"));
  root->setWindowTitle(QString::fromLatin1(APP_TITLE));
  root->resize(root->screen() != nullptr
                   ? initial_window_size(root->screen()->availableGeometry().size())
                   : WINDOW_SIZE);
  QPalette window_palette = root->palette();
  window_palette.setColor(QPalette::Window, QColor("#f8fafb"));
  root->setPalette(window_palette);
  root->setAutoFillBackground(true);
  root->setStyleSheet(QString::fromLatin1(STYLE_SHEET));

  auto* bands = new QVBoxLayout(root);
  bands->setContentsMargins(0, 0, 0, 0);
  bands->setSpacing(0);
  // The layout's default constraint makes its minimum the window's minimum size, so no control is
  // ever cut off or drawn over another.

  // Header band: the caption at the left, the status line at the right.
  auto* header = new QFrame(root);
  header->setObjectName(QStringLiteral("header"));
  auto* header_row = new QHBoxLayout(header);
  header_row->setContentsMargins(12, 10, 12, 10);
  header_row->setSpacing(0);
  auto* caption = new QLabel(QString::fromLatin1(APP_TITLE), header);
  caption->setObjectName(QStringLiteral("caption"));
  caption->setFont(ui_font(16, true));
  status = new QLabel(QString::fromLatin1(START_STATUS), header);
  status->setObjectName(QStringLiteral("status"));
  header_row->addWidget(caption);
  header_row->addStretch(1);
  header_row->addWidget(status);
  bands->addWidget(header);

  // Control band: upload, the search field and the strict box from the left; export and copy from
  // the right. Margins are explicit spacings, so the layout adds none of its own.
  auto* controls = new QFrame(root);
  controls->setObjectName(QStringLiteral("controls"));
  auto* control_row = new QHBoxLayout(controls);
  control_row->setContentsMargins(0, 6, 0, 6);
  control_row->setSpacing(0);
  auto* upload_button = new QPushButton(QString::fromLatin1(UPLOAD_BUTTON_TEXT), controls);
  upload_button->setObjectName(QStringLiteral("upload_button"));
  auto* search_label = new QLabel(QString::fromLatin1(SEARCH_LABEL_TEXT), controls);
  search_label->setObjectName(QStringLiteral("search_label"));
  query = new QueryField(controls);
  query->setObjectName(QStringLiteral("query"));
  query->setFont(ui_font(11));
  strict = new QCheckBox(QString::fromLatin1(STRICT_CHECK_TEXT), controls);
  strict->setObjectName(QStringLiteral("strict"));
  strict->setChecked(true);
  auto* export_button = new QPushButton(QString::fromLatin1(EXPORT_BUTTON_TEXT), controls);
  export_button->setObjectName(QStringLiteral("export_button"));
  auto* copy_button = new QPushButton(QString::fromLatin1(COPY_BUTTON_TEXT), controls);
  copy_button->setObjectName(QStringLiteral("copy_button"));
  control_row->addSpacing(8);
  control_row->addWidget(upload_button);
  control_row->addSpacing(8);
  control_row->addSpacing(12);
  control_row->addWidget(search_label);
  control_row->addSpacing(4);
  control_row->addWidget(query);
  control_row->addSpacing(10);
  control_row->addWidget(strict);
  control_row->addSpacing(10);
  control_row->addStretch(1);
  control_row->addWidget(export_button);
  control_row->addSpacing(5);
  control_row->addWidget(copy_button);
  control_row->addSpacing(5);
  bands->addWidget(controls);

  // Table band: takes the height the other bands leave.
  auto* table_band = new QHBoxLayout();
  table_band->setContentsMargins(12, 6, 12, 8);
  tree = new QTreeView(root);
  tree->setObjectName(QStringLiteral("tree"));
  model_ = new HsnTableModel(tree);
  model_->set_catalogue(&df, &parents_);
  tree->setModel(model_);
  tree->setItemDelegate(new MatchHighlightDelegate(tree));
  tree->setRootIsDecorated(false);
  tree->setItemsExpandable(false);
  tree->setUniformRowHeights(true);
  tree->setAllColumnsShowFocus(true);
  tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tree->setSelectionBehavior(QAbstractItemView::SelectRows);
  tree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The description takes the width left over, since long descriptions are what get cut off; the
  // code and the rate keep their widths.
  tree->header()->setStretchLastSection(false);
  tree->header()->setSectionsMovable(false);
  for (std::size_t column = 0; column < COLUMN_WIDTHS.size(); ++column) {
    tree->setColumnWidth(static_cast<int>(column), COLUMN_WIDTHS[column]);
  }
  tree->header()->setSectionResizeMode(DESCRIPTION_COLUMN, QHeaderView::Stretch);
  // Room for LIST_MIN_ROWS rows of the list's font (with a margin for scripts whose lines stand
  // taller), the headings, the horizontal scroll bar and the frame.
  const int row_height = QFontMetrics(tree->font()).height() * 3 / 2;
  tree->setMinimumHeight(row_height * LIST_MIN_ROWS + tree->header()->sizeHint().height() +
                         tree->horizontalScrollBar()->sizeHint().height() + 8);
  table_band->addWidget(tree);
  bands->addLayout(table_band, 1);

  // Detail band: six lines of the detail font, down to three on a short window.
  auto* detail_band = new QHBoxLayout();
  detail_band->setContentsMargins(12, 4, 12, 12);
  detail = new QPlainTextEdit(root);
  detail->setObjectName(QStringLiteral("detail"));
  detail->setFont(ui_font(10));
  // Tab moves on to the next control, as everywhere else in the window.
  detail->setTabChangesFocus(true);
  // The frame, and the padding that the focus mark takes over.
  const int frame = 2 * detail->frameWidth() + 2;
  const int margins = static_cast<int>(2 * detail->document()->documentMargin());
  const int line = QFontMetrics(detail->font()).lineSpacing();
  detail->setMinimumHeight(line * DETAIL_MIN_LINES + margins + frame + 2);
  detail->setMaximumHeight(line * DETAIL_HEIGHT_LINES + margins + frame + 2);
  detail->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
  detail_band->addWidget(detail);
  bands->addLayout(detail_band);

  // The forwarder is also the context of every connection, so they all end with it.
  key_forwarder_ = new KeyForwarder(*this, nullptr);
  query->installEventFilter(key_forwarder_);
  QObject::connect(upload_button, &QPushButton::clicked, key_forwarder_,
                   [this] { guarded("upload_excel", [this] { upload_excel(); }); });
  QObject::connect(export_button, &QPushButton::clicked, key_forwarder_,
                   [this] { guarded("export_results", [this] { export_results(); }); });
  QObject::connect(copy_button, &QPushButton::clicked, key_forwarder_,
                   [this] { guarded("copy_selected", [this] { copy_selected(); }); });
  QObject::connect(tree->selectionModel(), &QItemSelectionModel::selectionChanged, key_forwarder_,
                   [this] { guarded("show_detail", [this] { show_detail(); }); });
}

void TarivoApp::upload_excel() {
  DialogRequest open;
  open.kind = DialogRequest::Kind::OPEN_FILE;
  open.title = QString::fromLatin1(OPEN_DIALOG_TITLE);
  open.filter = QString::fromLatin1(OPEN_DIALOG_FILTER);
  const QString path = dialogs(open);
  if (path.isEmpty()) return;

  try {
    HsnTable loaded;
    LoadReport report;
    const bool finished =
        run_with_progress(LOADING_PROGRESS_TEXT, [&](const ProgressCallback& progress) {
          LoadOptions options;
          options.progress = progress;
          options.report = &report;
          loaded =
              load_excel(std::filesystem::path(QFile::encodeName(path).toStdString()), options);
        });
    if (!finished) return;
    ParentIndex parents(loaded);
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
    query->setFocus(Qt::OtherFocusReason);
  } catch (const std::exception& error) {
    show_message(DialogRequest::Kind::FAILURE, LOAD_ERROR_TITLE, QString::fromUtf8(error.what()));
    status->setText(QString::fromLatin1(LOAD_FAILED_STATUS));
  }
}

void TarivoApp::on_typing(QKeyEvent* /*event*/) {
  if (strict->isChecked()) return;
  search_and_show(SearchKind::predictive);
}

void TarivoApp::on_enter(QKeyEvent* /*event*/) { search_and_show(SearchKind::exact); }

void TarivoApp::search_and_show(SearchKind kind) {
  const std::string text = to_utf8(query->text().trimmed());
  SearchResult found;
  try {
    found = search(df, kind, text, default_limit(kind));
  } catch (const std::exception& error) {
    mark_query(QString::fromUtf8(error.what()));
    throw;
  }
  mark_query(QString());
  // The query that chose the rows goes with them and marks them as the list paints.
  show_results(std::move(found.rows), std::move(found.query));
}

void TarivoApp::mark_query(const QString& message) {
  if (query->toolTip() == message) return;
  query->setToolTip(message);
  query->setProperty("invalid", !message.isEmpty());
  // A style sheet reads a property only when the widget is polished again.
  query->style()->unpolish(query);
  query->style()->polish(query);
  // The tooltip shows at once too, for a user who is typing rather than pointing.
  if (message.isEmpty()) {
    QToolTip::hideText();
  } else {
    QToolTip::showText(query->mapToGlobal(QPoint(0, query->height())), message, query);
  }
}

bool TarivoApp::run_with_progress(const char* label,
                                  const std::function<void(const ProgressCallback&)>& work) {
  bool close_requested = false;
  {
    BusyCursor busy;
    WorkProgress progress(root, QString::fromLatin1(APP_TITLE), QString::fromUtf8(label),
                          progress_delay);
    try {
      work(progress.callback());
      return true;
    } catch (const Cancelled&) {
      close_requested = progress.close_requested();
    }
  }
  // Only now, with the progress gone, does a close request reach the window.
  if (close_requested) root->close();
  return false;
}

void TarivoApp::show_results(HsnTable table, std::shared_ptr<const CompiledQuery> marks) {
  const std::size_t dropped = results.size();
  results = std::move(table);
  // The model's copy shares the rows; once it is replaced too, nothing holds the dropped ones.
  model_->replace(results, std::move(marks));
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
  const HsnTable& table = results.empty() ? df : results;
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
    const bool finished =
        run_with_progress(EXPORTING_PROGRESS_TEXT, [&](const ProgressCallback& progress) {
          save_excel(table, std::filesystem::path(QFile::encodeName(path).toStdString()), progress);
        });
    if (!finished) return;
    const QString count = QString::number(table.size());
    show_message(DialogRequest::Kind::INFORMATION, EXPORT_SUCCESS_TITLE,
                 QString::fromLatin1(EXPORT_SUCCESS_TEXT).arg(count, path));
    status->setText(QString::fromLatin1(EXPORTED_STATUS).arg(count));
  } catch (const std::exception& error) {
    show_message(DialogRequest::Kind::FAILURE, EXPORT_ERROR_TITLE, QString::fromUtf8(error.what()));
  }
}

}  // namespace tarivo
