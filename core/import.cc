#include "core/import.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/cell_value.h"
#include "core/error.h"
#include "core/text_rules.h"
#include "core/xlsx_reader.h"

namespace tarivo {
namespace {

constexpr std::array<std::string_view, 2> CODE_KEYWORDS{"hsn", "code"};
constexpr std::array<std::string_view, 3> DESCRIPTION_KEYWORDS{"desc", "item", "goods"};
constexpr std::array<std::string_view, 3> RATE_KEYWORDS{"rate", "gst", "%"};

// The columns bound to the three roles; one column may hold several roles.
struct Columns {
  std::optional<std::uint32_t> code;
  std::optional<std::uint32_t> description;
  std::optional<std::uint32_t> rate;
};

bool contains_any(std::string_view header, std::span<const std::string_view> keywords) {
  for (const std::string_view keyword : keywords) {
    if (header.find(keyword) != std::string_view::npos) return true;
  }
  return false;
}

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
    const std::string text = to_lower(normalize_text(cell.value));
    if (text.empty()) continue;
    if (!columns.code && contains_any(text, CODE_KEYWORDS)) columns.code = cell.column;
    if (!columns.description && contains_any(text, DESCRIPTION_KEYWORDS)) {
      columns.description = cell.column;
    }
    if (!columns.rate && contains_any(text, RATE_KEYWORDS)) columns.rate = cell.column;
  }
  return columns;
}

bool is_allowed_length(std::size_t characters) {
  for (const std::size_t allowed : ALLOWED_HSN_LENGTHS) {
    if (characters == allowed) return true;
  }
  return false;
}

// normalize_text followed by to_lower. Nearly every description is plain ASCII that needs no
// whitespace clean-up: it is copied once and lower-cased in place; anything else takes the
// general Unicode path.
std::string normalized_lower(const CellValue& cell) {
  const std::string* text = cell.text();
  if (text == nullptr || text->empty()) return to_lower(normalize_text(cell));
  // Simple branch-free loops, which the compiler turns into vector code.
  unsigned unclean = 0;
  for (const char c : *text) {
    const auto byte = static_cast<unsigned char>(c);
    unclean |= static_cast<unsigned>(byte >= 0x80) | static_cast<unsigned>(byte - 9u < 5u);
  }
  if (unclean || text->front() == ' ' || text->back() == ' ' ||
      text->find("  ") != std::string::npos) {
    return to_lower(normalize_text(cell));
  }
  std::string lowered(*text);
  for (char& c : lowered) {
    const auto byte = static_cast<unsigned char>(c);
    c = static_cast<char>(byte + (byte - unsigned{'A'} < 26u ? 32 : 0));
  }
  return lowered;
}

// Builds the catalogue row by row as the reader delivers the sheet: the header row binds the
// columns once, and each data row then looks only at the cells of the bound columns.
class CatalogueBuilder {
 public:
  void on_row(const SheetRow& row) {
    if (!header_seen_) {
      if (!holds_value(row)) return;  // blank rows above the header
      columns_ = bind_columns(row);
      header_seen_ = true;
      return;
    }
    // Without a description column the import fails once the reader is done; the failure is not
    // thrown from here, through the reader's XML parser, which is C code. Without a code column
    // no row can hold a valid code.
    if (!columns_.description || !columns_.code) return;

    const CellValue* code = nullptr;
    const CellValue* description = nullptr;
    const CellValue* rate = nullptr;
    for (const SheetCell& cell : row.cells) {
      if (cell.column == *columns_.code) code = &cell.value;
      if (cell.column == *columns_.description) description = &cell.value;
      if (columns_.rate && cell.column == *columns_.rate) rate = &cell.value;
    }
    if (code == nullptr) return;
    std::string hsn = extract_hsn(*code);
    if (!is_allowed_length(utf8_length(hsn))) return;

    HsnRow& kept = rows_.emplace_back();
    kept.hsn = std::move(hsn);
    kept.description = normalized_lower(description ? *description : MISSING);
    if (columns_.rate) kept.rate = normalize_text(rate ? *rate : MISSING);
  }

  HsnTable finish() && {
    // An empty sheet has no header row, hence no description column.
    if (!header_seen_ || !columns_.description) throw Error(std::string(NO_DESCRIPTION_MESSAGE));
    return HsnTable::numbered(std::move(rows_));
  }

 private:
  // A row that stores no cell in a column reads as an empty cell there.
  inline static const CellValue MISSING{};

  bool header_seen_ = false;
  Columns columns_;
  std::vector<HsnRow> rows_;
};

}  // namespace

HsnTable load_excel(const std::filesystem::path& path) {
  CatalogueBuilder builder;
  read_first_worksheet(path, [&builder](const SheetRow& row) { builder.on_row(row); });
  return std::move(builder).finish();
}

HsnTable load_excel_from_memory(std::span<const std::byte> bytes) {
  CatalogueBuilder builder;
  read_first_worksheet_from_memory(bytes, [&builder](const SheetRow& row) { builder.on_row(row); });
  return std::move(builder).finish();
}

}  // namespace tarivo
