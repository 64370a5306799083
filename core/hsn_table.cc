/*
 * Implements the shared-arena table. TableBuilder appends each text to one string as a 4-byte
 * header, holding the length and trait bits, followed by its bytes, and records each row as three
 * offsets. finish() hands that store to an HsnTable marked whole. Tables derived by head, picked
 * and filter copy only the shared_ptr to the store and list stored row indices in picked_, so no
 * text is copied. The vector constructor copies texts through a builder, then attaches the given
 * row numbers; numbered() leaves them empty so rows number by position.
 */
#include "core/hsn_table.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "core/error.h"
#include "core/utf8.h"

namespace tarivo {

TableBuilder::TableBuilder(std::size_t max_text_bytes, std::size_t reserve_bytes)
    : store_(std::make_shared<TableStore>()),
      max_text_bytes_(std::min(max_text_bytes, MAX_TABLE_TEXT_BYTES)) {
  // The reservation is capped at the text bound, so an oversized hint never reserves more than
  // could be used.
  store_->text.reserve(std::min(reserve_bytes, max_text_bytes_));
}

TextTraits text_traits(std::string_view text) {
  const AsciiTraits bytes = ascii_traits(text);
  // ASCII text is valid UTF-8 by definition, so the UTF-8 scan runs only for text with a high
  // byte.
  return TextTraits{bytes.ascii, bytes.has_ascii_capital, bytes.ascii || is_valid_utf8(text)};
}

TextRef TableBuilder::add_text(std::string_view text) {
  std::string& arena = store_->text;
  // Offsets are 32-bit, so the bound can never let one overflow.
  static_assert(MAX_TABLE_TEXT_BYTES < UINT32_MAX);
  static_assert(MAX_STORED_TEXT_BYTES == TableStore::LENGTH_MASK);
  // The arena check counts the 4-byte header too: with a bound of 100 and 90 bytes used, a 7-byte
  // text needs 101 and is refused before anything is appended.
  if (text.size() > max_text_bytes_ || text.size() > MAX_STORED_TEXT_BYTES ||
      arena.size() + sizeof(std::uint32_t) + text.size() > max_text_bytes_) {
    // Shifting by 20 turns bytes into MiB: the default 1 << 30 reports 1024.
    throw Error(fill_message(TABLE_TOO_LARGE_MESSAGE, {std::to_string(max_text_bytes_ >> 20)}));
  }
  const TextTraits traits = text_traits(text);
  // Traits that are usually true are stored inverted, so the header of plain ASCII text without
  // capitals is just its length.
  const std::uint32_t header = static_cast<std::uint32_t>(text.size()) |
                               (traits.ascii ? 0 : TableStore::NON_ASCII) |
                               (traits.has_ascii_capital ? TableStore::ASCII_CAPITAL : 0) |
                               (traits.valid_utf8 ? 0 : TableStore::INVALID_UTF8);
  const TextRef ref{static_cast<std::uint32_t>(arena.size())};
  // The header is copied in native byte order and read back by header_at with memcpy, so offsets
  // need no alignment.
  arena.append(reinterpret_cast<const char*>(&header), sizeof header);
  arena.append(text);
  return ref;
}

std::string_view TableBuilder::text(TextRef ref) const { return store_->text_at(ref.offset); }

void TableBuilder::add_row(TextRef hsn, TextRef description, TextRef rate) {
  store_->rows.push_back({hsn.offset, description.offset, rate.offset});
}

void TableBuilder::reserve_rows(std::size_t rows) { store_->rows.reserve(rows); }

std::size_t TableBuilder::rows() const { return store_->rows.size(); }

HsnTable TableBuilder::finish() && {
  // Reserved room that nothing filled is left as it is: it was never written, so it never became
  // resident, and giving it back would copy the whole catalogue.
  HsnTable table;
  table.store_ = std::move(store_);
  table.whole_ = true;
  // A fresh store replaces the moved one, so the builder stays usable and empty.
  store_ = std::make_shared<TableStore>();
  return table;
}

namespace {

// The rows' texts copied into a builder of their own.
TableBuilder copied(const std::vector<HsnRow>& rows) {
  TableBuilder builder;
  builder.reserve_rows(rows.size());
  for (const HsnRow& row : rows) {
    builder.add_row(builder.add_text(row.hsn), builder.add_text(row.description),
                    builder.add_text(row.rate));
  }
  return builder;
}

}  // namespace

HsnTable::HsnTable(const std::vector<HsnRow>& rows) {
  TableBuilder builder = copied(rows);
  std::vector<std::size_t> numbers;
  numbers.reserve(rows.size());
  // Row numbers come from the input rows; copied() alone would number them by position.
  for (const HsnRow& row : rows) numbers.push_back(row.row_number);
  *this = std::move(builder).finish();
  // The store is not shared yet, so giving it its numbers changes no other table.
  std::const_pointer_cast<TableStore>(store_)->row_numbers = std::move(numbers);
}

HsnTable HsnTable::numbered(const std::vector<HsnRow>& rows) { return copied(rows).finish(); }

std::vector<HsnRow> HsnTable::rows() const { return std::vector<HsnRow>(begin(), end()); }

std::size_t HsnTable::text_bytes() const { return store_ ? store_->text.size() : 0; }

std::size_t HsnTable::memory_bytes() const {
  // The table's own index list counts by capacity, while the store's text counts by size, so
  // unwritten reservation is left out.
  std::size_t bytes = picked_.capacity() * sizeof(std::uint32_t);
  if (store_) {
    bytes += sizeof(TableStore) + store_->text.size() +
             store_->rows.size() * sizeof(store_->rows[0]) +
             store_->row_numbers.size() * sizeof(std::size_t);
  }
  return bytes;
}

HsnTable HsnTable::head(std::size_t n) const {
  HsnTable kept = shared_empty();
  const std::size_t count = std::min(n, size());
  kept.picked_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // The first n rows of a whole table are stored rows 0..n-1; a picked table maps through
    // picked_.
    kept.picked_.push_back(whole_ ? static_cast<std::uint32_t>(i) : picked_[i]);
  }
  return kept;
}

HsnTable HsnTable::picked(std::vector<std::uint32_t> stored) const {
  HsnTable kept = shared_empty();
  kept.picked_ = std::move(stored);
  return kept;
}

HsnTable HsnTable::shared_empty() const {
  HsnTable table;
  // Only the pointer is shared: whole_ stays false and picked_ empty, so the result shows no rows
  // until indices are added.
  table.store_ = store_;
  return table;
}

bool operator==(const HsnTable& a, const HsnTable& b) {
  if (a.size() != b.size()) return false;
  // Rows compare by their texts and row_number, not by which storage holds them.
  return std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace tarivo
