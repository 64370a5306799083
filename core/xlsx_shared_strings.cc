/*
 * Reads the shared-strings part into one arena string. Each item's text is appended as it arrives,
 * and after each item the arena's size goes into starts_. Items holding "_x" escapes are decoded
 * in place, so the arena stays contiguous.
 */
#include "core/xlsx_shared_strings.h"

#include "core/xlsx_values.h"

namespace tarivo::xlsx {

class SharedStringsHandler : public XmlHandler {
 public:
  explicit SharedStringsHandler(SharedStrings& strings) : strings_(strings) {}

  void on_start(std::string_view name, const char** /*attributes*/) override {
    if (name == "si") {
      in_item_ = true;
      // This records where the item's text begins, so that its end can be found and decoded on its
      // own.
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
      // The search starts at item_start_, so text from earlier items is not scanned again. The raw
      // item is replaced by its decoded copy.
      if (arena.find("_x", item_start_) != std::string::npos) {
        std::string item = arena.substr(item_start_);
        decode_escapes(item);
        arena.resize(item_start_);
        arena += item;
      }
      // This records where the next item will begin, even for an empty item, so that items keep
      // their indices.
      strings_.starts_.push_back(arena.size());
    }
  }

  void on_text(std::string_view text) override { strings_.arena_.append(text); }

 private:
  SharedStrings& strings_;
  bool in_item_ = false;
  int phonetic_depth_ = 0;
  std::size_t item_start_ = 0;
};

SharedStrings SharedStrings::read(Package& package, std::string_view part) {
  SharedStrings strings;
  SharedStringsHandler handler(strings);
  package.parse(part, handler);
  // The strings are kept for the whole read, so the slack left by growing is released.
  strings.arena_.shrink_to_fit();
  strings.starts_.shrink_to_fit();
  return strings;
}

}  // namespace tarivo::xlsx
