// The parent chain of a catalogue row: the rows whose codes are its 4- and 6-digit prefixes, so
// that an "Other" row can be read with the headings above it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/hsn_table.h"

namespace tarivo {

// The code lengths, in characters, that can be a parent: a heading and a subheading.
inline constexpr std::size_t HEADING_LENGTH = 4;
inline constexpr std::size_t SUBHEADING_LENGTH = 6;

// Where the headings and subheadings of one catalogue stand: for each 4- and 6-character code,
// the position of the first row in catalogue order that holds it. Built once per catalogue in one
// pass; a lookup then takes two probes. Refers to no row, so it stays valid as long as the
// catalogue it was built from is unchanged.
class ParentIndex {
 public:
  // An index of nothing: every chain is empty.
  ParentIndex() = default;
  // Indexes `catalogue`. Never fails.
  //   ParentIndex index(load_excel("HSN_SAC.xlsx"));
  explicit ParentIndex(const HsnTable& catalogue);

  // Returns the positions in the catalogue of the parents of a row whose code is `hsn`, heading
  // first: the first row whose code is its 4-character prefix, then the first row whose code is
  // its 6-character prefix, each only for a code longer than the prefix and only where such a row
  // exists (a missing level is skipped). Codes are compared as text, character by character.
  //   index.parents("01012990") == {0, 3}   // the rows of "0101" and "010129"
  //   index.parents("0101") == {}
  std::vector<std::size_t> parents(std::string_view hsn) const;

 private:
  // Codes of ASCII digits, nearly all of them, are keyed by packed_ascii_code; any other code by
  // its text.
  std::vector<std::uint32_t> slots_;  // open addressing: the key + 1, or 0 for an empty slot
  std::vector<std::uint32_t> positions_;
  std::unordered_map<std::string, std::size_t> other_codes_;

  void insert(std::uint32_t key, std::size_t position);
  const std::uint32_t* find(std::uint32_t key) const;
};

// Returns the parent chain of the catalogue row at `position`, heading first, without the row
// itself.   parent_chain(df, index, 7) == {0, 3} for the row "01012990"
std::vector<std::size_t> parent_chain(const HsnTable& catalogue, const ParentIndex& index,
                                      std::size_t position);

}  // namespace tarivo
