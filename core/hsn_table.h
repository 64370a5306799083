// The three-column table ("HSN", "Description", "Rate") that holds the catalogue and every search
// result.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarivo {

// One row of a table.
struct HsnRow {
  std::string hsn;             // 4, 6 or 8 digits in a catalogue, as text: "0401"
  std::string description;     // whitespace-normalised, lower-cased; "nan" for an empty cell
  std::string rate;            // whitespace-normalised, case kept; "" without a rate column
  std::size_t row_number = 0;  // the row's 0-based position in the catalogue it came from

  friend bool operator==(const HsnRow&, const HsnRow&) = default;
};

// An ordered sequence of rows. A table is a value: operations return new tables and never change
// the one they are called on.
class HsnTable {
 public:
  static constexpr std::array<std::string_view, 3> COLUMNS{"HSN", "Description", "Rate"};

  // An empty table.
  HsnTable() = default;
  // A table of `rows` as given, keeping each row's `row_number`.
  explicit HsnTable(std::vector<HsnRow> rows) : rows_(std::move(rows)) {}

  // Returns a catalogue of `rows` in order, numbered 0, 1, 2, ...
  static HsnTable numbered(std::vector<HsnRow> rows);

  std::size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  const std::vector<HsnRow>& rows() const { return rows_; }
  const HsnRow& operator[](std::size_t index) const { return rows_[index]; }
  auto begin() const { return rows_.begin(); }
  auto end() const { return rows_.end(); }

  // Returns the first `n` rows, or all of them when the table is shorter.
  HsnTable head(std::size_t n) const;

  // Returns the rows for which `keep(row)` holds, in order, at most `limit` of them; each keeps
  // its `row_number`.   table.filter([](const HsnRow& r) { return r.rate == "18%"; })
  template <typename Predicate>
  HsnTable filter(Predicate keep, std::size_t limit = static_cast<std::size_t>(-1)) const {
    std::vector<HsnRow> kept;
    for (const HsnRow& row : rows_) {
      if (kept.size() >= limit) break;
      if (keep(row)) kept.push_back(row);
    }
    return HsnTable(std::move(kept));
  }

  // Returns an empty table with the same columns.
  HsnTable empty_like() const { return HsnTable(); }

  friend bool operator==(const HsnTable&, const HsnTable&) = default;

 private:
  std::vector<HsnRow> rows_;
};

}  // namespace tarivo
