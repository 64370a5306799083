#include "core/spreadsheet/xlsx/styles.h"

#include <charconv>
#include <string>
#include <unordered_map>

namespace tarivo::xlsx {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_word(std::string_view code, std::size_t at, std::string_view word) {
  if (code.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (lower(code[at + i]) != word[i]) return false;
  }
  return true;
}

// An elapsed-time bracket holds one letter repeated: [h], [mm], [ss].
bool is_elapsed_time(std::string_view inside) {
  if (inside.empty()) return false;
  char first = lower(inside.front());
  if (first != 'h' && first != 'm' && first != 's') return false;
  for (char c : inside) {
    if (lower(c) != first) return false;
  }
  return true;
}

std::uint32_t number_attribute(const char** attributes, std::string_view name) {
  const char* value = find_attribute(attributes, name);
  if (value == nullptr) return 0;
  std::uint32_t number = 0;
  std::string_view text(value);
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() ? number : 0;
}

class StylesHandler : public XmlHandler {
 public:
  void on_start(std::string_view name, const char** attributes) override {
    ++depth_;
    if (name == "cellXfs") {
      cell_xfs_depth_ = depth_;
    } else if (name == "numFmts") {
      num_fmts_depth_ = depth_;
    } else if (name == "xf" && cell_xfs_depth_ != 0 && depth_ == cell_xfs_depth_ + 1 &&
               xf_formats.size() < MAX_LIST_ENTRIES) {
      xf_formats.push_back(number_attribute(attributes, "numFmtId"));
    } else if (name == "numFmt" && num_fmts_depth_ != 0 && depth_ == num_fmts_depth_ + 1) {
      // Only the workbook's own formats: differential formats (dxf) may hold others.
      const char* code = find_attribute(attributes, "formatCode");
      if (code != nullptr && custom_dates.size() < MAX_LIST_ENTRIES) {
        custom_dates[number_attribute(attributes, "numFmtId")] =
            format_kind(code) == FormatKind::date;
      }
    }
  }
  void on_end(std::string_view name) override {
    if (name == "cellXfs" && depth_ == cell_xfs_depth_) cell_xfs_depth_ = 0;
    if (name == "numFmts" && depth_ == num_fmts_depth_) num_fmts_depth_ = 0;
    --depth_;
  }
  void on_text(std::string_view) override {}

  std::vector<std::uint32_t> xf_formats;
  std::unordered_map<std::uint32_t, bool> custom_dates;

 private:
  int depth_ = 0;
  int cell_xfs_depth_ = 0;
  int num_fmts_depth_ = 0;
};

}  // namespace

FormatKind format_kind(std::string_view code) {
  bool date = false;
  for (std::size_t at = 0; at < code.size(); ++at) {
    char c = lower(code[at]);
    switch (c) {
      case '"': {
        std::size_t close = code.find('"', at + 1);
        if (close == std::string_view::npos) return FormatKind::number;
        at = close;
        break;
      }
      case '\\':
      case '_':
      case '*':
        ++at;  // the next character is literal text or padding
        break;
      case '[': {
        std::size_t close = code.find(']', at + 1);
        if (close == std::string_view::npos) return FormatKind::number;
        if (is_elapsed_time(code.substr(at + 1, close - at - 1))) return FormatKind::duration;
        at = close;
        break;
      }
      case 'g':
        if (starts_with_word(code, at, "general")) at += 6;
        break;
      case 'a':
        // AM/PM and A/P markers belong to times but are not tokens of their own.
        if (starts_with_word(code, at, "am/pm")) {
          at += 4;
        } else if (starts_with_word(code, at, "a/p")) {
          at += 2;
        }
        break;
      case 'y':
      case 'm':
      case 'd':
      case 'h':
      case 's':
        date = true;
        break;
      default:
        break;
    }
  }
  return date ? FormatKind::date : FormatKind::number;
}

FormatKind builtin_format_kind(std::uint32_t id) {
  if (id == 46) return FormatKind::duration;
  return (id >= 14 && id <= 22) || id == 45 || id == 47 ? FormatKind::date : FormatKind::number;
}

DateStyles DateStyles::read(Package& package, std::string_view part) {
  StylesHandler handler;
  package.parse(part, handler);
  DateStyles styles;
  styles.dates_.reserve(handler.xf_formats.size());
  for (std::uint32_t id : handler.xf_formats) {
    auto custom = handler.custom_dates.find(id);
    bool date = custom != handler.custom_dates.end() ? custom->second
                                                     : builtin_format_kind(id) == FormatKind::date;
    styles.dates_.push_back(date ? 1 : 0);
  }
  return styles;
}

}  // namespace tarivo::xlsx
