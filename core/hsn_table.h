// The three-column table ("HSN", "Description", "Rate") that holds the catalogue and every search
// result, and the builder that fills a catalogue's text arena.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tarivo {

// The most bytes of text one table holds (codes, descriptions and rates, each distinct text
// once). A real catalogue holds well under 100 MB; the bound turns a hostile workbook that would
// build a larger one into a clear failure instead of an exhausted memory.
inline constexpr std::size_t MAX_TABLE_TEXT_BYTES = std::size_t{1} << 30;

// The failure of a table whose text would pass its bound; {} is the bound in MiB.
inline constexpr std::string_view TABLE_TOO_LARGE_MESSAGE =
    "The catalogue is too large to load: its text would take more than {} MiB of memory.";

// One row of a table. Its texts are views into the table's storage: they stay valid while any
// table that shares that storage lives (every table made from it by head() or filter()).
struct HsnRow {
  // Whether a `T` can give a row its text: anything a string_view can view, except a temporary
  // std::string, which would be gone before the row is read.
  template <typename T>
  static constexpr bool VIEWABLE =
      std::is_convertible_v<T, std::string_view> &&
      !(std::is_same_v<std::remove_cvref_t<T>, std::string> && !std::is_lvalue_reference_v<T>);

  HsnRow() = default;
  // A row viewing the three texts, which must outlive it (a table made of it copies them).
  //   HsnRow{"0401", "milk", "5%", 0}
  template <typename H, typename D, typename R>
  requires(VIEWABLE<H>&& VIEWABLE<D>&& VIEWABLE<R>)
      HsnRow(H&& hsn, D&& description, R&& rate, std::size_t row_number = 0)
      : hsn(hsn), description(description), rate(rate), row_number(row_number) {}

  std::string_view hsn;          // 4, 6 or 8 digits in a catalogue, as text: "0401"
  std::string_view description;  // whitespace-normalised, lower-cased; "nan" for an empty cell
  std::string_view rate;         // whitespace-normalised, case kept; "" without a rate column
  std::size_t row_number = 0;    // the row's 0-based position in the catalogue it came from

  friend bool operator==(const HsnRow&, const HsnRow&) = default;
};

// What the searches need to know of a text before they look for anything in it, learnt in one
// pass over its bytes.
//   text_traits("Café") == TextTraits{false, true, true}
struct TextTraits {
  bool ascii = true;               // every byte is below 0x80 (so it is valid UTF-8)
  bool has_ascii_capital = false;  // it holds at least one of 'A'..'Z'
  bool valid_utf8 = true;          // it is well-formed UTF-8

  friend bool operator==(const TextTraits&, const TextTraits&) = default;
};
TextTraits text_traits(std::string_view text);

// The longest text one table stores: the rest of a stored length's 32 bits hold its traits.
inline constexpr std::size_t MAX_STORED_TEXT_BYTES = (std::size_t{1} << 29) - 1;

// Where one text lies in a table's arena, as TableBuilder::add_text returns it.
struct TextRef {
  std::uint32_t offset = 0;
};

class HsnTable;

// The storage that tables share: every text once, as a 4-byte header and its bytes, and each
// row's three texts (code, description, rate) as offsets into it. A header holds the text's length
// in its low 29 bits and its traits in the top three, so that a search learns them without
// reading the text. Immutable once a table holds it.
struct TableStore {
  static constexpr std::uint32_t LENGTH_MASK = (std::uint32_t{1} << 29) - 1;
  static constexpr std::uint32_t NON_ASCII = std::uint32_t{1} << 29;
  static constexpr std::uint32_t ASCII_CAPITAL = std::uint32_t{1} << 30;
  static constexpr std::uint32_t INVALID_UTF8 = std::uint32_t{1} << 31;

  std::string text;
  std::vector<std::array<std::uint32_t, 3>> rows;
  // The row_number of each stored row; empty when rows are numbered by their position.
  std::vector<std::size_t> row_numbers;

  std::uint32_t header_at(std::uint32_t offset) const {
    std::uint32_t header;
    std::memcpy(&header, text.data() + offset, sizeof header);
    return header;
  }
  std::string_view text_at(std::uint32_t offset) const {
    return std::string_view(text.data() + offset + sizeof(std::uint32_t),
                            header_at(offset) & LENGTH_MASK);
  }
  TextTraits traits_at(std::uint32_t offset) const {
    const std::uint32_t header = header_at(offset);
    return TextTraits{(header & NON_ASCII) == 0, (header & ASCII_CAPITAL) != 0,
                      (header & INVALID_UTF8) == 0};
  }
};

// Builds a table's storage: each text goes into one arena once, and rows refer to it, so rows
// that share a text share its bytes.
//   TableBuilder b;  TextRef other = b.add_text("other");
//   b.add_row(b.add_text("0401"), other, b.add_text("5%"));  HsnTable t = std::move(b).finish();
class TableBuilder {
 public:
  // A builder whose text may take at most `max_text_bytes` bytes; `reserve_bytes` of arena are
  // reserved up front (address space only until written).
  explicit TableBuilder(std::size_t max_text_bytes = MAX_TABLE_TEXT_BYTES,
                        std::size_t reserve_bytes = 0);

  // Appends `text` to the arena and returns where it lies. Throws Error with
  // TABLE_TOO_LARGE_MESSAGE when the arena would pass its bound, or the text is longer than
  // MAX_STORED_TEXT_BYTES; nothing is added then.
  TextRef add_text(std::string_view text);
  // The text at `ref`, which add_text returned.
  std::string_view text(TextRef ref) const;
  // Adds a row of three texts; it is numbered by its position among the rows added.
  void add_row(TextRef hsn, TextRef description, TextRef rate);
  // Reserves room for `rows` rows (address space only until written).
  void reserve_rows(std::size_t rows);
  std::size_t rows() const;

  // The table of the rows added, numbered 0, 1, 2, ...; the builder is left empty.
  HsnTable finish() &&;

 private:
  std::shared_ptr<TableStore> store_;
  std::size_t max_text_bytes_;
};

// An ordered sequence of rows. A table is a value: operations return new tables and never change
// the one they are called on. Tables made from one another share their rows' storage, which is
// immutable; a table itself holds only which of the stored rows it shows.
class HsnTable {
 public:
  static constexpr std::array<std::string_view, 3> COLUMNS{"HSN", "Description", "Rate"};

  // Iterates over the rows, yielding each HsnRow by value.
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = HsnRow;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = HsnRow;

    Iterator() = default;
    Iterator(const HsnTable* table, std::size_t index) : table_(table), index_(index) {}
    HsnRow operator*() const { return (*table_)[index_]; }
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++index_;
      return before;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.index_ == b.index_; }

   private:
    const HsnTable* table_ = nullptr;
    std::size_t index_ = 0;
  };

  // An empty table.
  HsnTable() = default;
  // A table of `rows` as given, keeping each row's `row_number`; their texts are copied.
  explicit HsnTable(const std::vector<HsnRow>& rows);

  // Returns a catalogue of `rows` in order, numbered 0, 1, 2, ...
  static HsnTable numbered(const std::vector<HsnRow>& rows);

  std::size_t size() const { return whole_ ? stored_rows() : picked_.size(); }
  bool empty() const { return size() == 0; }
  // The row at `index`, which must be below size().
  HsnRow operator[](std::size_t index) const { return stored_row(whole_ ? index : picked_[index]); }
  // The rows, copied out as views; they stay valid while the table lives.
  std::vector<HsnRow> rows() const;
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, size()); }

  // The bytes of text the table's storage holds (each distinct stored text once).
  std::size_t text_bytes() const;
  // The bytes the table's storage and its own row list take, text included; room reserved and
  // never written (hence never resident) is not counted.
  std::size_t memory_bytes() const;

  // Returns the first `n` rows, or all of them when the table is shorter.
  HsnTable head(std::size_t n) const;

  // Returns the rows for which `keep(row)` holds, in order, at most `limit` of them; each keeps
  // its `row_number`. The result shares this table's storage.
  //   table.filter([](const HsnRow& r) { return r.rate == "18%"; })
  template <typename Predicate>
  HsnTable filter(Predicate keep, std::size_t limit = static_cast<std::size_t>(-1)) const {
    HsnTable kept = shared_empty();
    const std::size_t count = size();
    for (std::size_t i = 0; i < count && kept.picked_.size() < limit; ++i) {
      const std::uint32_t stored = whole_ ? static_cast<std::uint32_t>(i) : picked_[i];
      if (keep(stored_row(stored))) kept.picked_.push_back(stored);
    }
    return kept;
  }

  // Returns an empty table with the same columns.
  HsnTable empty_like() const { return HsnTable(); }

  // For the scans that read many rows at once (the searches): the storage, null for a table that
  // never had rows; the stored row that the row at `index` (below size()) is; and the table of
  // the stored rows `stored`, in that order, sharing this table's storage.
  //   table.picked({table.stored_index(2)})[0] == table[2]
  const TableStore* store() const { return store_.get(); }
  std::uint32_t stored_index(std::size_t index) const {
    return whole_ ? static_cast<std::uint32_t>(index) : picked_[index];
  }
  HsnTable picked(std::vector<std::uint32_t> stored) const;

  friend bool operator==(const HsnTable& a, const HsnTable& b);

 private:
  friend class TableBuilder;

  std::size_t stored_rows() const { return store_ ? store_->rows.size() : 0; }
  HsnRow stored_row(std::uint32_t stored) const {
    const std::array<std::uint32_t, 3>& row = store_->rows[stored];
    return HsnRow{store_->text_at(row[0]), store_->text_at(row[1]), store_->text_at(row[2]),
                  store_->row_numbers.empty() ? stored : store_->row_numbers[stored]};
  }
  // An empty table that shares this table's storage, for picking rows of it.
  HsnTable shared_empty() const;

  std::shared_ptr<const TableStore> store_;
  // True when the table shows every stored row in order; otherwise the stored rows it shows.
  bool whole_ = false;
  std::vector<std::uint32_t> picked_;
};

}  // namespace tarivo
