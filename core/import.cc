#include "core/import.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/cell_value.h"
#include "core/error.h"
#include "core/import_rule.h"
#include "core/spreadsheet/cell_ref.h"
#include "core/spreadsheet/limits.h"
#include "core/spreadsheet/reader.h"
#include "core/text_rules.h"

namespace tarivo {
namespace {

// The columns bound to the three roles; one column may hold several roles.
struct Columns {
  std::optional<std::uint32_t> code;
  std::optional<std::uint32_t> description;
  std::optional<std::uint32_t> rate;
};

// A blank cell, or empty text, does not make a row the header row.
bool holds_value(const SheetRow& row) {
  for (const SheetCell& cell : row.cells) {
    if (cell.value.is_missing()) continue;
    const std::string* text = cell.value.text();
    if (text == nullptr || !text->empty()) return true;
  }
  return false;
}

Columns bind_columns(const SheetRow& header) {
  Columns columns;
  // Cells arrive left to right, so the first qualifying header of each role wins.
  for (const SheetCell& cell : header.cells) {
    const HeaderRoles roles = header_roles(cell.value);
    if (!columns.code && roles.code) columns.code = cell.column;
    if (!columns.description && roles.description) columns.description = cell.column;
    if (!columns.rate && roles.rate) columns.rate = cell.column;
  }
  return columns;
}

// Notes in `report` which header took which role.
void record_headers(const SheetRow& header, const Columns& columns, LoadReport& report) {
  report.header_row = header.index + 1;
  for (const SheetCell& cell : header.cells) {
    const auto bound = [&cell] {
      return BoundHeader{normalize_text(cell.value), cell.column, column_name(cell.column)};
    };
    if (columns.code == cell.column) report.code = bound();
    if (columns.description == cell.column) report.description = bound();
    if (columns.rate == cell.column) report.rate = bound();
  }
}

// Builds the catalogue row by row as the reader delivers the sheet: the header row binds the
// columns once, and each data row then looks only at the cells of the bound columns. Each text
// goes into the catalogue's arena once: the texts derived from a shared string are made the first
// time a kept row uses it and shared by every later row that does, so a workbook whose rows all
// repeat one long string costs that string once, not once per row.
class CatalogueBuilder {
 public:
  // Reserves room for the rows and text that a workbook of `workbook_bytes` can hold, so that a
  // large catalogue is never moved while it grows. Room that nothing fills is address space only:
  // it is never written, so it never becomes resident memory.
  CatalogueBuilder(std::size_t workbook_bytes, std::size_t max_text_bytes, LoadReport* report)
      : table_(max_text_bytes,
               std::min(workbook_bytes, MAX_TABLE_TEXT_BYTES / TEXT_PER_BYTE) * TEXT_PER_BYTE),
        report_(report) {
    table_.reserve_rows(std::min<std::size_t>(workbook_bytes / MIN_BYTES_PER_ROW, MAX_ROWS));
  }

  void on_row(const SheetRow& row) {
    if (!header_seen_) {
      if (!holds_value(row)) return;  // blank rows above the header
      columns_ = bind_columns(row);
      header_seen_ = true;
      if (report_) record_headers(row, columns_, *report_);
      // The reader stops at once and hands the failure on, so no data row is read.
      if (!columns_.description) throw Error(std::string(NO_DESCRIPTION_MESSAGE));
      return;
    }
    if (report_) ++report_->rows_read;
    // Without a code column no row can hold a valid code.
    if (!columns_.code) return drop(DropReason::no_code_cell, row);

    const SheetCell* code = nullptr;
    const SheetCell* description = nullptr;
    const SheetCell* rate = nullptr;
    for (const SheetCell& cell : row.cells) {
      if (cell.column == *columns_.code) code = &cell;
      if (cell.column == *columns_.description) description = &cell;
      if (columns_.rate && cell.column == *columns_.rate) rate = &cell;
    }
    if (code == nullptr) return drop(DropReason::no_code_cell, row);
    const std::optional<std::string> hsn = catalogue_code(code->value);
    if (!hsn) {
      if (report_) drop(drop_reason(code->value), row, &code->value);
      return;
    }
    if (report_) {
      ++report_->rows_kept;
      repeated_.add(*hsn);
    }

    const TextRef hsn_ref = table_.add_text(*hsn);
    const TextRef description_ref = derived(description, descriptions_, catalogue_description);
    const TextRef rate_ref = columns_.rate ? derived(rate, rates_, catalogue_rate) : no_rate();
    table_.add_row(hsn_ref, description_ref, rate_ref);
  }

  HsnTable finish() && {
    // An empty sheet has no header row, hence no description column.
    if (!header_seen_) throw Error(std::string(NO_DESCRIPTION_MESSAGE));
    if (report_) repeated_.finish(*report_);
    return std::move(table_).finish();
  }

 private:
  // The fewest compressed bytes a catalogue row takes; real code lists take 30 to 40.
  static constexpr std::size_t MIN_BYTES_PER_ROW = 24;
  // Text bytes reserved per byte of workbook; real code lists hold about two.
  static constexpr std::size_t TEXT_PER_BYTE = 3;
  // Where no derived text is known yet.
  static constexpr TextRef UNKNOWN{UINT32_MAX};
  // A row that stores no cell in a column reads as an empty cell there.
  inline static const CellValue MISSING{};

  void drop(DropReason reason, const SheetRow& row, const CellValue* code = nullptr) {
    if (report_) report_->record_drop(reason, row.index + 1, code);
  }

  // The texts derived from one column's cells that are worth making once: by shared-string
  // index, and for a missing cell.
  struct KnownTexts {
    std::vector<TextRef> by_shared_string;
    TextRef missing = UNKNOWN;
  };

  // The text `derive` makes of `cell` (MISSING when null), added to the arena; for a shared
  // string or a missing cell, made and added only the first time and looked up in `known` after.
  template <typename Derive>
  TextRef derived(const SheetCell* cell, KnownTexts& known, Derive derive) {
    if (cell == nullptr) {
      if (known.missing.offset == UNKNOWN.offset) known.missing = table_.add_text(derive(MISSING));
      return known.missing;
    }
    const std::uint32_t index = cell->shared_string;
    if (index == SheetCell::NOT_SHARED) return table_.add_text(derive(cell->value));
    std::vector<TextRef>& by_index = known.by_shared_string;
    if (index >= by_index.size()) {
      // Grows geometrically; the reader has checked the index against the shared strings.
      by_index.resize(std::max<std::size_t>(index + std::size_t{1}, by_index.size() * 2), UNKNOWN);
    }
    if (by_index[index].offset == UNKNOWN.offset)
      by_index[index] = table_.add_text(derive(cell->value));
    return by_index[index];
  }

  TextRef no_rate() {
    if (no_rate_.offset == UNKNOWN.offset) no_rate_ = table_.add_text("");
    return no_rate_;
  }

  bool header_seen_ = false;
  Columns columns_;
  TableBuilder table_;
  KnownTexts descriptions_;
  KnownTexts rates_;
  TextRef no_rate_ = UNKNOWN;
  LoadReport* report_;
  RepeatedCodes repeated_;
};

}  // namespace

HsnTable load_excel(const std::filesystem::path& path) { return load_excel(path, LoadOptions{}); }

HsnTable load_excel(const std::filesystem::path& path, const LoadOptions& options) {
  // Opened once: the builder is sized from the open file that the reader then reads.
  WorkbookFile file = WorkbookFile::open(path);
  CatalogueBuilder builder(static_cast<std::size_t>(file.size()), options.max_text_bytes,
                           options.report);
  read_first_worksheet(
      std::move(file), [&builder](const SheetRow& row) { builder.on_row(row); }, options.progress);
  return std::move(builder).finish();
}

HsnTable load_excel_from_memory(std::span<const std::byte> bytes, const LoadOptions& options) {
  CatalogueBuilder builder(bytes.size(), options.max_text_bytes, options.report);
  read_first_worksheet_from_memory(
      bytes, [&builder](const SheetRow& row) { builder.on_row(row); }, options.progress);
  return std::move(builder).finish();
}

}  // namespace tarivo
