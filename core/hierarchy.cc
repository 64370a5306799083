/*
 * Builds and queries the parent index in two stores. The constructor first counts the codes of 4
 * or 6 bytes to size an open-addressing table. It then stores each code that packed_ascii_code can
 * key in that table and each other code of 4 or 6 characters in a string map. parents() cuts a
 * code's 4- and 6-character prefixes and looks each one up in the store its form belongs to.
 * insert and find share slot_of and linear probing over a power-of-two table, so masking wraps
 * each probe.
 */
#include "core/hierarchy.h"

#include <bit>
#include <optional>

#include "core/text_rules.h"
#include "core/utf8.h"

namespace tarivo {
namespace {

std::size_t slot_of(std::uint32_t key, std::size_t mask) {
  // Multiplies the key by an odd constant and shifts to spread nearby codes, then masks the result
  // to the table size.
  return static_cast<std::size_t>((key * 0x9E3779B1u) >> 7) & mask;
}

}  // namespace

ParentIndex::ParentIndex(const HsnTable& catalogue) {
  // Sizing the table first keeps the insertion pass free of rehashing.
  std::size_t short_codes = 0;
  for (const HsnRow& row : catalogue) {
    const std::size_t size = std::string_view(row.hsn).size();
    short_codes += size == HEADING_LENGTH || size == SUBHEADING_LENGTH;
  }
  if (short_codes > 0) {
    // Twice the count, rounded up to a power of two, keeps the table at most half full, so probing
    // always meets an empty slot and the mask works: 3 short codes give 8 slots.
    const std::size_t capacity = std::bit_ceil(short_codes * 2);
    slots_.assign(capacity, 0);
    positions_.assign(capacity, 0);
  }
  for (std::size_t position = 0; position < catalogue.size(); ++position) {
    const std::string_view code = catalogue[position].hsn;
    const std::size_t size = code.size();
    if (size == HEADING_LENGTH || size == SUBHEADING_LENGTH) {
      if (const std::optional<std::uint32_t> key = packed_ascii_code(code)) {
        insert(*key, position);
        continue;
      }
    }
    // Eight ASCII digits, most rows, are an item and never a parent.
    if (size == 8 && is_ascii(code)) continue;
    // Codes of 4 or 6 characters that could not be packed, such as multi-byte UTF-8 ones, go to
    // the string map; try_emplace keeps the first row, as insert does.
    const std::size_t characters = utf8_length(code);
    if (characters == HEADING_LENGTH || characters == SUBHEADING_LENGTH) {
      other_codes_.try_emplace(std::string(code), position);
    }
  }
}

void ParentIndex::insert(std::uint32_t key, std::size_t position) {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = slot_of(key, mask);; slot = (slot + 1) & mask) {
    // Slots hold key + 1 so that 0 can mark an empty slot even when the key itself is 0.
    if (slots_[slot] == key + 1) return;  // the first row with the code stays
    if (slots_[slot] == 0) {
      slots_[slot] = key + 1;
      positions_[slot] = static_cast<std::uint32_t>(position);
      return;
    }
  }
}

const std::uint32_t* ParentIndex::find(std::uint32_t key) const {
  // No slots means no code was packed into the table, so there is nothing to probe.
  if (slots_.empty()) return nullptr;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = slot_of(key, mask);; slot = (slot + 1) & mask) {
    if (slots_[slot] == key + 1) return &positions_[slot];
    if (slots_[slot] == 0) return nullptr;
  }
}

std::vector<std::size_t> ParentIndex::parents(std::string_view hsn) const {
  std::vector<std::size_t> chain;
  for (const std::size_t length : {HEADING_LENGTH, SUBHEADING_LENGTH}) {
    const std::size_t bytes = utf8_advance(hsn, 0, length);
    // For "0101" the 4-character prefix is the whole code, so the chain stays empty; a 6-character
    // prefix could not be shorter, so the loop ends.
    if (bytes == hsn.size()) break;  // no proper prefix of this length
    const std::string_view prefix = hsn.substr(0, bytes);
    if (const std::optional<std::uint32_t> key = packed_ascii_code(prefix)) {
      if (const std::uint32_t* position = find(*key)) chain.push_back(*position);
    } else if (const auto found = other_codes_.find(std::string(prefix));
               found != other_codes_.end()) {
      chain.push_back(found->second);
    }
  }
  return chain;
}

std::vector<std::size_t> parent_chain(const HsnTable& catalogue, const ParentIndex& index,
                                      std::size_t position) {
  // A position past the end gives an empty chain instead of indexing out of range.
  if (position >= catalogue.size()) return {};
  return index.parents(catalogue[position].hsn);
}

}  // namespace tarivo
