#include "core/hsn_table.h"

#include <algorithm>
#include <utility>

namespace tarivo {

HsnTable HsnTable::numbered(std::vector<HsnRow> rows) {
  for (std::size_t index = 0; index < rows.size(); ++index) rows[index].row_number = index;
  return HsnTable(std::move(rows));
}

HsnTable HsnTable::head(std::size_t n) const {
  const auto count = static_cast<std::ptrdiff_t>(std::min(n, rows_.size()));
  return HsnTable(std::vector<HsnRow>(rows_.begin(), rows_.begin() + count));
}

}  // namespace tarivo
