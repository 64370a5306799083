#include "app/hsn_table_model.h"

#include <algorithm>
#include <exception>
#include <limits>

#include "core/text_rules.h"

namespace tarivo {
namespace {

QString to_qstring(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Qt counts rows in an int; a larger table shows its first INT_MAX rows.
int countable_rows(const HsnTable* table) {
  constexpr std::size_t most = std::numeric_limits<int>::max();
  return table == nullptr ? 0 : static_cast<int>(std::min(table->size(), most));
}

}  // namespace

HsnTableModel::HsnTableModel(QObject* parent, std::size_t rows_per_fetch)
    : QAbstractTableModel(parent),
      rows_per_fetch_(std::max<std::size_t>(rows_per_fetch, 1)),
      odd_(ODD_ROW_COLOUR),
      even_(EVEN_ROW_COLOUR) {}

void HsnTableModel::replace(HsnTable& slot, HsnTable table) {
  beginResetModel();
  slot = std::move(table);
  table_ = &slot;
  offered_ = static_cast<int>(
      std::min<std::size_t>(static_cast<std::size_t>(countable_rows(table_)), rows_per_fetch_));
  endResetModel();
}

void HsnTableModel::detach() {
  beginResetModel();
  table_ = nullptr;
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
  if (!index.isValid() || table_ == nullptr || index.row() >= rowCount()) return QVariant();
  const HsnRow row = (*table_)[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      switch (index.column()) {
        case 0:
          return to_qstring(row.hsn);
        case 1:
          // Asked for while the list paints, where nothing may throw: a text the case mapping
          // cannot take is shown as stored.
          try {
            return to_qstring(capitalize(row.description));
          } catch (const std::exception&) {
            return to_qstring(row.description);
          }
        case 2:
          return to_qstring(row.rate);
      }
      return QVariant();
    case Qt::BackgroundRole:
      return row.row_number % 2 == 0 ? even_ : odd_;
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
  }
  return QVariant();
}

QVariant HsnTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= static_cast<int>(HsnTable::COLUMNS.size())) {
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  std::string_view name = HsnTable::COLUMNS[static_cast<std::size_t>(section)];
  return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

}  // namespace tarivo
