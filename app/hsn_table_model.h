// The result list's model: a read-only view of an HsnTable with no object per row.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QList>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <unordered_map>
#include <vector>

#include "core/hierarchy.h"
#include "core/hsn_table.h"
#include "core/search.h"

namespace tarivo {

// The stripe colours of the list, chosen by each row's catalogue row_number.
inline constexpr char ODD_ROW_COLOUR[] = "#ffffff";
inline constexpr char EVEN_ROW_COLOUR[] = "#f6f8fa";

// How many rows the model offers the view at a time. A tree view lays out every row it is told
// of before its first paint, about 70 ns a row; offering a large table in batches keeps showing
// it quick (the view asks for the next batch when it is scrolled to the end), while any result of
// a realistic catalogue fits in the first batch.
inline constexpr std::size_t ROWS_PER_FETCH = 100'000;

// The role under which a cell offers the parts of its shown text that matched the last search,
// as a QList<DisplaySpan>; empty when no search produced the rows or nothing in the cell matched.
inline constexpr int MATCH_SPANS_ROLE = Qt::UserRole + 1;
// The role under which the code and description cells offer the parts of their tooltip text that
// matched, as a QList<DisplaySpan>: the row's own line, the last, marked as its cells are, so that
// a match the list cuts off with "…" shows in the tooltip's full description.
inline constexpr int TOOLTIP_SPANS_ROLE = Qt::UserRole + 2;

// A part of a cell's shown text, in UTF-16 code units as QString counts them.
struct DisplaySpan {
  int start = 0;
  int length = 0;

  friend bool operator==(const DisplaySpan&, const DisplaySpan&) = default;
};

// Returns the spans of `stored` (UTF-8 byte offsets, in order, not overlapping) as spans of
// `shown`, the text the list shows for it: the same text in UTF-16, its first character perhaps
// mapped to a title case of another length ("ß" shows as "Ss"). Spans are clipped to `shown`.
//   to_display_spans("café crème", "Café crème", {{6, 12}}) == {{5, 5}}
QList<DisplaySpan> to_display_spans(std::string_view stored, const QString& shown,
                                    const std::vector<MatchSpan>& spans);

// The marks of one result row, as the list paints them: the parts of its code and of its shown
// description that matched, in the list's UTF-16 units. Worked out once per row, off the window's
// thread, and kept with the rows.
struct RowMarks {
  QList<DisplaySpan> code;
  QList<DisplaySpan> description;
  // The search's budget ran out before the matches were found: the row shows no marks, and its
  // tooltip says why.
  bool cut_short = false;

  friend bool operator==(const RowMarks&, const RowMarks&) = default;
};

// Returns the marks of `row`, one of the rows `query` found: RowMarks::cut_short when the query
// fails on the row (the query's budget is spent), which is not an error for the list. Safe on any
// thread; a stop requested through `stop` throws SearchCancelled.
//   mark_row(CompiledQuery(SearchKind::exact, "milk", NO_LIMIT), {"0401", "toned milk", "", 0})
//       .description == {{6, 4}}
RowMarks mark_row(const CompiledQuery& query, const HsnRow& row, std::stop_token stop = {});

// Returns the text of a row's tooltip: its parent chain in `catalogue`, heading first, then the
// row itself, one level a line, each indented two spaces deeper than the one above, with the code,
// two spaces and the description as the list shows it. A row whose row_number does not lead to a
// row of the same code in `catalogue` (a catalogue replaced since) shows alone.
//   0101  Live horses, asses, mules and hinnies - horses:
//     010129  Other
//       01012990  Other
QString chain_tooltip(const HsnTable& catalogue, const ParentIndex& parents, const HsnRow& row);

// Shows the three columns "HSN", "Description" and "Rate" of a table it keeps a copy of (a copy
// shares the rows' storage, so it costs only the list of which rows it shows). Cells are made
// when the view asks for them; no object is made per row. A description is shown with its
// first character in title case and the rest in lower case; the table keeps its stored text. The
// background follows the parity of the row's row_number. The code and description cells offer the
// row's parent chain as their tooltip, and the parts that matched the last search under
// MATCH_SPANS_ROLE.
//
// Each row's marks are worked out once and kept until the next replace. Painting never works them
// out: a row whose marks are not ready is offered none, and the model asks `marks_wanted` for
// them, once per row, in batches; add_marks brings them, and the row repaints. Without a
// `marks_wanted` the model works a row's marks out itself the first time they are asked for.
class HsnTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit HsnTableModel(QObject* parent = nullptr, std::size_t rows_per_fetch = ROWS_PER_FETCH);

  // Shows `table`. The cells mark what `marks`, the compiled query that found the rows, finds in
  // them; nothing when it is null.
  //   SearchResult found = search(df, SearchKind::exact, "milk", NO_LIMIT);
  //   model.replace(found.rows, found.query);
  // `first_marks` are the marks of the table's first rows, worked out with the search.
  void replace(HsnTable table, std::shared_ptr<const CompiledQuery> marks = {},
               std::vector<RowMarks> first_marks = {});
  // Which table replace showed last, for matching marks that come later to their rows.
  std::uint64_t shown() const { return shown_; }
  // The compiled query that marks the table shown; null when nothing marks it.
  const std::shared_ptr<const CompiledQuery>& marks() const { return marks_; }
  // Gives `marks` to the rows at `positions` of the table `shown` (as shown() named it); marks
  // of a table replaced since are dropped.
  void add_marks(std::uint64_t shown, const std::vector<int>& positions,
                 const std::vector<RowMarks>& marks);
  // Forgets that marks were asked for and not brought (their work was cancelled), so that
  // painting the rows asks again.
  void forget_wanted_marks();
  // Asked, on the window's thread, for the marks of the rows at `positions` of the table `shown`,
  // which the list is about to paint; the answer comes through add_marks.
  std::function<void(std::uint64_t shown, std::vector<int> positions)> marks_wanted;
  // The table shown.
  const HsnTable& table() const { return table_; }
  // Takes the parent chains of tooltips from `catalogue` and `parents`, which must outlive the
  // model or the next call; null for none (a tooltip then shows its row alone).
  void set_catalogue(const HsnTable* catalogue, const ParentIndex* parents);
  // Paints the stripes in `odd` and `even` (by row_number) instead of ODD_ROW_COLOUR and
  // EVEN_ROW_COLOUR, as a dark colour scheme needs.
  void set_row_colours(const QColor& odd, const QColor& even);
  // Shows nothing and lets go of the catalogue; used when the catalogue goes away.
  void detach();

  // The rows offered so far: the first batch after replace, a batch more after each fetchMore.
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 private:
  // The marks of the row at `position`: null when they are not ready, after asking for them.
  const RowMarks* row_marks(const HsnRow& row, int position) const;
  QVariant match_spans(const HsnRow& row, int position, int column) const;
  QVariant tooltip_spans(const HsnRow& row, int position) const;
  // Sends the rows asked for while painting to marks_wanted, once the painting is over.
  void ask_for_marks() const;

  enum class MarkState : std::uint8_t { unknown, wanted, ready };

  HsnTable table_;
  const HsnTable* catalogue_ = nullptr;
  const ParentIndex* parents_ = nullptr;
  std::shared_ptr<const CompiledQuery> marks_;
  std::uint64_t shown_ = 0;
  // Each offered row's marks: unknown, asked for, or ready (in ready_marks_).
  mutable std::vector<MarkState> mark_states_;
  mutable std::unordered_map<int, RowMarks> ready_marks_;
  // The rows asked for during this paint, sent together once it is over.
  mutable std::vector<int> wanted_;
  std::size_t rows_per_fetch_;
  int offered_ = 0;
  QColor odd_;
  QColor even_;
};

}  // namespace tarivo
