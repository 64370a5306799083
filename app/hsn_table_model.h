// The result list's model: a read-only view of an HsnTable with no object per row.
#pragma once

#include <QAbstractTableModel>
#include <QColor>

#include "core/hsn_table.h"

namespace tarivo {

// The stripe colours of the list, chosen by each row's catalogue row_number.
inline constexpr char ODD_ROW_COLOUR[] = "#ffffff";
inline constexpr char EVEN_ROW_COLOUR[] = "#f6f8fa";

// Shows the three columns "HSN", "Description" and "Rate" of a table it does not own. Cells are
// made when the view asks for them, so a million-row table costs no more to show than a short
// one. A description is shown with its first character in title case and the rest in lower case;
// the table keeps its stored text. The background follows the parity of the row's row_number.
class HsnTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit HsnTableModel(QObject* parent = nullptr);

  // Makes `slot` hold `table` and shows it; `slot` must outlive the model or the next call.
  //   model.replace(app.results, search_exact(app.df, "milk"));
  void replace(HsnTable& slot, HsnTable table);
  // Shows nothing; used when the table the model shows goes away.
  void detach();

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 private:
  const HsnTable* table_ = nullptr;
  QColor odd_;
  QColor even_;
};

}  // namespace tarivo
