/*
 * Serves an HsnTable to Qt views as three read-only columns and works out which parts of each
 * shown cell matched a search. Byte offsets from the query become UTF-16 spans through
 * to_display_spans, and mark_row collects them per row. The model keeps per-row mark state, which
 * is reset on each replace. shown_ counts tables, so marks that arrive late through add_marks for
 * an older table are dropped. Painting queues unready rows, a zero-delay timer hands them to
 * marks_wanted in one batch, and add_marks stores the answers and repaints. Rows are offered to
 * the view in batches through fetchMore.
 */
#include "app/hsn_table_model.h"

#include <QTimer>
#include <algorithm>
#include <exception>
#include <limits>
#include <string_view>
#include <vector>

#include "app/messages.h"
#include "core/error.h"
#include "core/text_rules.h"
#include "core/utf8.h"

namespace tarivo {
namespace {

QString to_qstring(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Qt counts rows in an int; a larger table shows its first INT_MAX rows.
int countable_rows(const HsnTable& table) {
  constexpr std::size_t most = std::numeric_limits<int>::max();
  return static_cast<int>(std::min(table.size(), most));
}

// The description as the list shows it. Asked for while the list paints, where nothing may throw:
// a text the case mapping cannot take is shown as stored.
QString shown_description(std::string_view stored) {
  try {
    return to_qstring(capitalize(stored));
  } catch (const std::exception&) {
    return to_qstring(stored);
  }
}

}  // namespace

QList<DisplaySpan> to_display_spans(std::string_view stored, const QString& shown,
                                    const std::vector<MatchSpan>& spans) {
  // Counts UTF-16 units while walking the bytes once: a four-byte sequence is a surrogate pair.
  // A case mapping that changed the first character's length shifts everything after it.
  const std::size_t units = utf16_length(stored);
  // Only a first character whose case mapping changes length makes this nonzero: stored "ß…" is
  // one unit but shows as "Ss…", so shift is 1.
  const auto shift = static_cast<long long>(shown.size()) - static_cast<long long>(units);
  QList<DisplaySpan> shown_spans;
  std::size_t at = 0;
  long long unit = 0;
  // Walks the bytes only forward from `at`, adding units for the new stretch, so all spans
  // together cost one pass. Offset 0 stays unshifted because it lies before the first character;
  // the result is clamped to the shown text.
  auto advance_to = [&](std::size_t offset) {
    if (at < offset) {
      const std::size_t end = std::min(offset, stored.size());
      unit += static_cast<long long>(utf16_length(stored.substr(at, end - at)));
      at = end;
    }
    const long long shifted = unit > 0 ? unit + shift : unit;
    return static_cast<int>(std::clamp<long long>(shifted, 0, shown.size()));
  };
  for (const MatchSpan& span : spans) {
    // The walk cannot go back, so a span starting before the current position is skipped rather
    // than measured.
    if (span.begin < at) continue;  // out of order: not from a compiled query
    const int start = advance_to(span.begin);
    const int end = advance_to(span.end);
    // A span clipped to nothing, for instance one lying past the end of the shown text, adds no
    // entry.
    if (end > start) shown_spans.push_back({start, end - start});
  }
  return shown_spans;
}

RowMarks mark_row(const CompiledQuery& query, const HsnRow& row, std::stop_token stop) {
  RowMarks marks;
  RowSpans spans;
  try {
    spans = query.spans(row, stop);
  } catch (const Error&) {
    marks.cut_short = true;
    return marks;
  }
  marks.code = to_display_spans(row.hsn, to_qstring(row.hsn), spans.hsn);
  marks.description =
      to_display_spans(row.description, shown_description(row.description), spans.description);
  return marks;
}

QString chain_tooltip(const HsnTable& catalogue, const ParentIndex& parents, const HsnRow& row) {
  std::vector<HsnRow> chain;
  // row_number indexes the catalogue, and the code must agree too, so a row from a replaced
  // catalogue does not borrow another row's parents.
  const bool in_catalogue =
      row.row_number < catalogue.size() &&
      std::string_view(catalogue[row.row_number].hsn) == std::string_view(row.hsn);
  if (in_catalogue) {
    for (const std::size_t parent : parents.parents(row.hsn)) chain.push_back(catalogue[parent]);
  }
  chain.push_back(row);
  QString text;
  for (std::size_t level = 0; level < chain.size(); ++level) {
    if (level > 0) text += QLatin1Char('\n');
    // Level n is indented by 2·n spaces, so the row itself, last in the chain, is the deepest
    // line.
    text += QString(static_cast<qsizetype>(2 * level), QLatin1Char(' '));
    text += to_qstring(chain[level].hsn);
    text += QLatin1String("  ");
    text += shown_description(chain[level].description);
  }
  return text;
}

HsnTableModel::HsnTableModel(QObject* parent, std::size_t rows_per_fetch)
    : QAbstractTableModel(parent),
      rows_per_fetch_(std::max<std::size_t>(rows_per_fetch, 1)),
      odd_(ODD_ROW_COLOUR),
      even_(EVEN_ROW_COLOUR) {}

void HsnTableModel::replace(HsnTable table, std::shared_ptr<const CompiledQuery> marks,
                            std::vector<RowMarks> first_marks) {
  beginResetModel();
  table_ = std::move(table);
  marks_ = std::move(marks);
  // Bumping the counter makes add_marks ignore answers still coming for the previous table.
  ++shown_;
  ready_marks_.clear();
  wanted_.clear();
  // Without a query no states are kept, and row_marks returns null at once for every row.
  mark_states_.assign(marks_ ? static_cast<std::size_t>(countable_rows(table_)) : 0,
                      MarkState::unknown);
  // Marks beyond the table's countable rows are dropped.
  const std::size_t first = std::min(first_marks.size(), mark_states_.size());
  for (std::size_t at = 0; at < first; ++at) {
    mark_states_[at] = MarkState::ready;
    ready_marks_.emplace(static_cast<int>(at), std::move(first_marks[at]));
  }
  offered_ = static_cast<int>(
      std::min<std::size_t>(static_cast<std::size_t>(countable_rows(table_)), rows_per_fetch_));
  endResetModel();
}

void HsnTableModel::add_marks(std::uint64_t shown, const std::vector<int>& positions,
                              const std::vector<RowMarks>& marks) {
  if (shown != shown_) return;
  int low = std::numeric_limits<int>::max();
  int high = -1;
  // Positions and marks pair by index; the longer list's extras and positions outside the table
  // are ignored.
  for (std::size_t i = 0; i < positions.size() && i < marks.size(); ++i) {
    const int at = positions[i];
    if (at < 0 || static_cast<std::size_t>(at) >= mark_states_.size()) continue;
    mark_states_[static_cast<std::size_t>(at)] = MarkState::ready;
    ready_marks_[at] = marks[i];
    low = std::min(low, at);
    high = std::max(high, at);
  }
  // Repaints only rows already offered: positions 5 and 200 with 100 rows offered repaint rows 5
  // to 99, code and description columns.
  if (high >= 0 && low < offered_) {
    emit dataChanged(index(low, 0), index(std::min(high, offered_ - 1), 1));
  }
}

void HsnTableModel::forget_wanted_marks() {
  bool forgot = false;
  for (MarkState& state : mark_states_) {
    if (state == MarkState::wanted) {
      state = MarkState::unknown;
      forgot = true;
    }
  }
  // Repainting makes the view ask again, and each unknown row is queued afresh.
  if (forgot && offered_ > 0) emit dataChanged(index(0, 0), index(offered_ - 1, 1));
}

const RowMarks* HsnTableModel::row_marks(const HsnRow& row, int position) const {
  if (!marks_ || position < 0 || static_cast<std::size_t>(position) >= mark_states_.size()) {
    return nullptr;
  }
  MarkState& state = mark_states_[static_cast<std::size_t>(position)];
  if (state == MarkState::ready) return &ready_marks_.at(position);
  // Without a handler the row's marks are computed on the spot during the paint and kept, so this
  // happens once per row.
  if (!marks_wanted) {
    // No one to ask: the row is worked out here, once.
    state = MarkState::ready;
    return &(ready_marks_[position] = mark_row(*marks_, row));
  }
  // A row already wanted is waiting in wanted_ or with the handler, so it is not queued twice.
  if (state == MarkState::unknown) {
    state = MarkState::wanted;
    // Only the first row of a batch starts the timer; it fires once control returns to the event
    // loop, after the current paint. The const_cast supplies the timer's context object from a
    // const method.
    if (wanted_.empty()) {
      QTimer::singleShot(0, const_cast<HsnTableModel*>(this), [this] { ask_for_marks(); });
    }
    wanted_.push_back(position);
  }
  return nullptr;
}

void HsnTableModel::ask_for_marks() const {
  if (wanted_.empty() || !marks_wanted) return;
  std::vector<int> rows;
  // Emptying wanted_ lets the next paint start a new timer and batch.
  rows.swap(wanted_);
  marks_wanted(shown_, std::move(rows));
}

void HsnTableModel::set_catalogue(const HsnTable* catalogue, const ParentIndex* parents) {
  catalogue_ = catalogue;
  parents_ = parents;
}

void HsnTableModel::set_row_colours(const QColor& odd, const QColor& even) {
  odd_ = odd;
  even_ = even;
  // Every offered cell repaints with the new stripe colours.
  if (offered_ > 0) emit dataChanged(index(0, 0), index(offered_ - 1, columnCount() - 1));
}

// Clears the catalogue pointers, so no later tooltip reads a catalogue that has gone.
void HsnTableModel::detach() {
  beginResetModel();
  table_ = HsnTable();
  catalogue_ = nullptr;
  parents_ = nullptr;
  marks_.reset();
  ++shown_;
  ready_marks_.clear();
  mark_states_.clear();
  wanted_.clear();
  offered_ = 0;
  endResetModel();
}

int HsnTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : offered_;
}

bool HsnTableModel::canFetchMore(const QModelIndex& parent) const {
  return !parent.isValid() && offered_ < countable_rows(table_);
}

void HsnTableModel::fetchMore(const QModelIndex& parent) {
  if (!canFetchMore(parent)) return;
  // canFetchMore guarantees offered_ is below the count, so `more` is at least 1 and the inserted
  // range is valid.
  const int more = static_cast<int>(std::min<std::size_t>(
      static_cast<std::size_t>(countable_rows(table_) - offered_), rows_per_fetch_));
  beginInsertRows(QModelIndex(), offered_, offered_ + more - 1);
  offered_ += more;
  endInsertRows();
}

int HsnTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(HsnTable::COLUMNS.size());
}

QVariant HsnTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return QVariant();
  const HsnRow row = table_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      switch (index.column()) {
        case 0:
          return to_qstring(row.hsn);
        case 1:
          return shown_description(row.description);
        case 2:
          return to_qstring(row.rate);
      }
      return QVariant();
    case Qt::BackgroundRole:
      // Parity follows the catalogue row, not the position in the list, so a row keeps its stripe
      // across searches.
      return row.row_number % 2 == 0 ? even_ : odd_;
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    case Qt::ToolTipRole:
      if (index.column() > 1) return QVariant();
      {
        // With no catalogue, the empty table fails the in_catalogue test and the tooltip holds the
        // row's own line only.
        QString tooltip = catalogue_ == nullptr || parents_ == nullptr
                              ? chain_tooltip(HsnTable(), ParentIndex(), row)
                              : chain_tooltip(*catalogue_, *parents_, row);
        // Asking for the marks here can queue the row for marks_wanted, exactly as painting does.
        const RowMarks* marks = row_marks(row, index.row());
        if (marks != nullptr && marks->cut_short) {
          tooltip += QLatin1Char('\n') + QString::fromLatin1(MARKS_CUT_SHORT_TEXT);
        }
        return tooltip;
      }
    case MATCH_SPANS_ROLE:
      return match_spans(row, index.row(), index.column());
    case TOOLTIP_SPANS_ROLE:
      if (index.column() > 1) return QVariant();
      return tooltip_spans(row, index.row());
  }
  return QVariant();
}

QVariant HsnTableModel::match_spans(const HsnRow& row, int position, int column) const {
  if (!marks_ || column > 1) return QVariant();
  const RowMarks* marks = row_marks(row, position);
  if (marks == nullptr || marks->cut_short) return QVariant();
  return QVariant::fromValue(column == 0 ? marks->code : marks->description);
}

QVariant HsnTableModel::tooltip_spans(const HsnRow& row, int position) const {
  const QVariant code = match_spans(row, position, 0);
  const QVariant description = match_spans(row, position, 1);
  if (!code.isValid() && !description.isValid()) return QVariant();
  // The tooltip ends with the row's own line: its code, two spaces and its description as shown.
  const QString shown = shown_description(row.description);
  const QString tooltip = catalogue_ == nullptr || parents_ == nullptr
                              ? chain_tooltip(HsnTable(), ParentIndex(), row)
                              : chain_tooltip(*catalogue_, *parents_, row);
  // The row's line is the tooltip's last: code "0401" and shown "Toned milk" make "…0401  Toned
  // milk", so the description starts 10 units from the end and the code 6 units before that.
  const auto description_at = static_cast<int>(tooltip.size() - shown.size());
  const auto code_at = static_cast<int>(description_at - 2 - to_qstring(row.hsn).size());
  QList<DisplaySpan> spans;
  for (const DisplaySpan& span : code.value<QList<DisplaySpan>>()) {
    spans.push_back({code_at + span.start, span.length});
  }
  for (const DisplaySpan& span : description.value<QList<DisplaySpan>>()) {
    spans.push_back({description_at + span.start, span.length});
  }
  return QVariant::fromValue(spans);
}

QVariant HsnTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Vertical headers, other roles and unknown sections get the base class's answer.
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= static_cast<int>(HsnTable::COLUMNS.size())) {
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  std::string_view name = HsnTable::COLUMNS[static_cast<std::size_t>(section)];
  return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

}  // namespace tarivo
