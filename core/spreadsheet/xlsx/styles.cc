/*
 * Collects, from the styles part, which cell styles format numbers as dates. StylesHandler records
 * the numFmtId of each xf directly inside cellXfs, in order, and whether each numFmt directly
 * inside numFmts has a date format code. DateStyles::read then looks up each recorded id among the
 * workbook's own formats first and the built-in ones second, so the position of an entry in dates_
 * is the style index that a cell's s attribute names.
 */
#include "core/spreadsheet/xlsx/styles.h"

#include <charconv>
#include <string>
#include <unordered_map>

#include "core/spreadsheet/number_formats.h"

namespace tarivo::xlsx {

namespace {

// Gives 0 for a missing attribute or one that does not start with digits ("-1", "x"), so such an
// xf gets format 0. from_chars stops at the first non-digit, so "12abc" gives 12.
std::uint32_t number_attribute(const char** attributes, std::string_view name) {
  const char* value = find_attribute(attributes, name);
  if (value == nullptr) return 0;
  std::uint32_t number = 0;
  std::string_view text(value);
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() ? number : 0;
}

// depth_ counts open elements. The two *_depth_ members hold the depth of the open cellXfs or
// numFmts element, or 0 when none is open, so only their direct children count.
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
      // Each pushed entry becomes the style at that index, so xfs past MAX_LIST_ENTRIES are
      // dropped and read as non-dates.
      xf_formats.push_back(number_attribute(attributes, "numFmtId"));
    } else if (name == "numFmt" && num_fmts_depth_ != 0 && depth_ == num_fmts_depth_ + 1) {
      // Only the workbook's own formats: differential formats (dxf) may hold others.
      const char* code = find_attribute(attributes, "formatCode");
      if (code != nullptr && custom_dates.size() < MAX_LIST_ENTRIES) {
        // A later numFmt with the same id overwrites an earlier one.
        custom_dates[number_attribute(attributes, "numFmtId")] =
            format_kind(code) == FormatKind::date;
      }
    }
  }
  void on_end(std::string_view name) override {
    // Compares depths before the decrement, so only the element that set the marker clears it.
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

DateStyles DateStyles::read(Package& package, std::string_view part) {
  StylesHandler handler;
  package.parse(part, handler);
  DateStyles styles;
  styles.dates_.reserve(handler.xf_formats.size());
  for (std::uint32_t id : handler.xf_formats) {
    auto custom = handler.custom_dates.find(id);
    // A custom format with the id of a built-in one wins: for example, id 14 redefined as a
    // non-date format makes its styles non-dates.
    bool date = custom != handler.custom_dates.end() ? custom->second
                                                     : builtin_format_kind(id) == FormatKind::date;
    styles.dates_.push_back(date ? 1 : 0);
  }
  return styles;
}

}  // namespace tarivo::xlsx
