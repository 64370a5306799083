// The result list's model: a read-only view of an HsnTable with no object per row.
#pragma once

#include <QAbstractTableModel>
#include <QColor>

#include "core/hsn_table.h"

namespace tarivo {

// The stripe colours of the list, chosen by each row's catalogue row_number.
inline constexpr char ODD_ROW_COLOUR[] = "#ffffff";
inline constexpr char EVEN_ROW_COLOUR[] = "#f6f8fa";

// How many rows the model offers the view at a time. A tree view lays out every row it is told
// of before its first paint, about 70 ns a row; offering a large table in batches keeps showing
// it quick (the view asks for the next batch when it is scrolled to the end), while any result of
// a realistic catalogue fits in the first batch.
inline constexpr std::size_t ROWS_PER_FETCH = 100'000;

// Shows the three columns "HSN", "Description" and "Rate" of a table it does not own. Cells are
// made when the view asks for them; no object is made per row. A description is shown with its
// first character in title case and the rest in lower case; the table keeps its stored text. The
// background follows the parity of the row's row_number.
class HsnTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit HsnTableModel(QObject* parent = nullptr, std::size_t rows_per_fetch = ROWS_PER_FETCH);

  // Makes `slot` hold `table` and shows it; `slot` must outlive the model or the next call.
  //   model.replace(app.results, search_exact(app.df, "milk"));
  void replace(HsnTable& slot, HsnTable table);
  // Shows nothing; used when the table the model shows goes away.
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
  const HsnTable* table_ = nullptr;
  std::size_t rows_per_fetch_;
  int offered_ = 0;
  QColor odd_;
  QColor even_;
};

}  // namespace tarivo
