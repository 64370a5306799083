// The shared-string table of a workbook, kept in one arena. Internal to the reader.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/spreadsheet/xlsx/package.h"

namespace tarivo::xlsx {

// The strings that cells of type "s" refer to by index. Each string is the text of its item:
// rich-text runs joined, phonetic runs (rPh) left out, _xHHHH_ escapes decoded. An item longer
// than a cell holds keeps no more than MAX_CELL_XML_BYTES of memory while it is read.
class SharedStrings {
 public:
  // Reads the shared-string part `part`.
  static SharedStrings read(Package& package, std::string_view part);

  std::size_t size() const { return starts_.size() - 1; }
  // Whether the string at `index` (below size()) is longer than a cell holds (MAX_CELL_UNITS);
  // its text is then not kept, and at() gives "". A cell that shows it refuses the workbook.
  bool too_long(std::size_t index) const {
    return !too_long_.empty() && std::binary_search(too_long_.begin(), too_long_.end(), index);
  }
  // The string at `index`, which must be below size().
  std::string_view at(std::size_t index) const {
    return std::string_view(arena_).substr(starts_[index], starts_[index + 1] - starts_[index]);
  }

 private:
  friend class SharedStringsHandler;
  // All strings back to back; string i spans [starts_[i], starts_[i + 1]). The arena holds less
  // text than the part's XML, which the inflate bound keeps below 4 GiB, so 32-bit offsets do.
  static_assert(MAX_INFLATED_BYTES <= UINT32_MAX);
  std::string arena_;
  std::vector<std::uint32_t> starts_{0};
  // The indices of the strings too long for a cell, in increasing order.
  std::vector<std::size_t> too_long_;
};

}  // namespace tarivo::xlsx
