#include "core/spreadsheet/xlsx/shared_strings.h"

#include <algorithm>
#include <charconv>

#include "core/spreadsheet/xlsx/cell_text.h"
#include "core/spreadsheet/xlsx/stored_text.h"

namespace tarivo::xlsx {

class SharedStringsHandler : public XmlHandler {
 public:
  SharedStringsHandler(SharedStrings& strings, std::uint64_t part_size)
      : strings_(strings), part_size_(part_size) {}

  void on_start(std::string_view name, const char** attributes) override {
    if (name == "sst") {
      reserve_items(attributes);
    } else if (name == "si") {
      in_item_ = true;
      item_too_long_ = false;
      item_start_ = strings_.arena_.size();
    } else if (name == "rPh") {
      ++phonetic_depth_;
    } else if (name == "t" && in_item_) {
      wants_text_ = phonetic_depth_ == 0;
    }
  }

  void on_end(std::string_view name) override {
    if (name == "t") {
      wants_text_ = false;
    } else if (name == "rPh") {
      if (phonetic_depth_ > 0) --phonetic_depth_;
    } else if (name == "si" && in_item_) {
      in_item_ = false;
      std::string& arena = strings_.arena_;
      if (arena.find("_x", item_start_) != std::string::npos) {
        std::string item = arena.substr(item_start_);
        decode_escapes(item);
        arena.resize(item_start_);
        arena += item;
      }
      if (item_too_long_ || exceeds_cell_length(std::string_view(arena).substr(item_start_))) {
        arena.resize(item_start_);
        strings_.too_long_.push_back(strings_.size());
      }
      strings_.starts_.push_back(static_cast<std::uint32_t>(arena.size()));
    }
  }

  // An item's text that passes the most a cell can take is dropped at once, so that a hostile
  // item costs no more memory than a long real one; a cell that shows it refuses the workbook.
  void on_text(std::string_view text) override {
    if (item_too_long_) return;
    std::string& arena = strings_.arena_;
    if (text.size() > MAX_CELL_XML_BYTES - (arena.size() - item_start_)) {
      arena.resize(item_start_);
      item_too_long_ = true;
      return;
    }
    arena.append(text);
  }

  bool restartable() const override { return true; }
  void restart() override {
    strings_.arena_.clear();
    strings_.starts_.assign(1, 0);
    strings_.too_long_.clear();
    in_item_ = false;
    item_too_long_ = false;
    phonetic_depth_ = 0;
    wants_text_ = false;
  }

 private:
  // Reserves the offsets of the declared number of items, but no more than the part could hold
  // (an item takes at least the 5 bytes of "<si/>").
  void reserve_items(const char** attributes) {
    const char* declared = find_attribute(attributes, "uniqueCount");
    if (declared == nullptr) declared = find_attribute(attributes, "count");
    if (declared == nullptr) return;
    std::string_view text(declared);
    std::uint64_t count = 0;
    std::from_chars(text.data(), text.data() + text.size(), count);
    strings_.starts_.reserve(static_cast<std::size_t>(std::min(count, part_size_ / 5)) + 1);
  }

  SharedStrings& strings_;
  bool in_item_ = false;
  // Whether the current item's text has passed MAX_CELL_XML_BYTES.
  bool item_too_long_ = false;
  std::uint64_t part_size_;
  int phonetic_depth_ = 0;
  std::size_t item_start_ = 0;
};

SharedStrings SharedStrings::read(Package& package, std::string_view part) {
  SharedStrings strings;
  // The text is smaller than its XML, so reserving the part's size avoids the copies of a growing
  // arena; pages it never touches cost no memory.
  std::uint64_t part_size = package.size_hint(part);
  strings.arena_.reserve(static_cast<std::size_t>(part_size));
  SharedStringsHandler handler(strings, part_size);
  package.parse(part, handler);
  return strings;
}

}  // namespace tarivo::xlsx
