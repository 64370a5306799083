// What a load saw on its way through a worksheet: the rows it read and kept, the rows it dropped
// and why, the codes that repeat, and which header took which role; that account as text; and
// the sample of the loaded rows that the upload box shows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cell_value.h"
#include "core/hsn_table.h"

namespace tarivo {

// How many sheet row numbers (and values) the report keeps for each reason a row was dropped.
inline constexpr std::size_t REPORTED_ROWS = 5;

// Why a data row was dropped. Each dropped row has exactly one reason, the first that applies.
enum class DropReason {
  no_code_cell,        // the row has no cell in the code column, or there is no code column
  lost_leading_zero,   // the code cell is a whole number of 3, 5 or 7 digits: 401 for 0401
  only_five_or_seven,  // the code cell's text holds runs of 5 or 7 digits and no valid code
  no_code_digits,      // the code cell's text holds no run of 4 to 8 digits
};
inline constexpr std::size_t DROP_REASONS = 4;

// The rows dropped for one reason: how many, and the first REPORTED_ROWS of them.
struct DroppedRows {
  std::size_t count = 0;
  std::vector<std::uint32_t> sheet_rows;  // 1-based, as the spreadsheet numbers them
  std::vector<std::string> values;        // for lost_leading_zero: the number as stored

  friend bool operator==(const DroppedRows&, const DroppedRows&) = default;
};

// A header bound to a role: its normalised text, case kept, its 0-based column, and that
// column's letters as the report names it ("C"), which the import fills in.
struct BoundHeader {
  std::string text;
  std::uint32_t column = 0;
  std::string column_name;

  friend bool operator==(const BoundHeader&, const BoundHeader&) = default;
};

// The account of one load. The import fills it in the same pass that builds the catalogue;
// a failed load leaves it partly filled.
struct LoadReport {
  std::optional<std::uint32_t> header_row;  // 1-based; nothing when the sheet holds no value
  std::optional<BoundHeader> code;
  std::optional<BoundHeader> description;
  std::optional<BoundHeader> rate;
  std::size_t rows_read = 0;  // data rows below the header that hold a value
  std::size_t rows_kept = 0;
  std::array<DroppedRows, DROP_REASONS> dropped;  // indexed by DropReason
  std::size_t repeated_codes = 0;                 // kept codes that occur more than once
  std::vector<std::string> first_repeated_codes;  // the first REPORTED_ROWS of them, by value

  const DroppedRows& dropped_for(DropReason reason) const {
    return dropped[static_cast<std::size_t>(reason)];
  }
  // Counts a dropped row, keeping its number among the first few, and for lost_leading_zero the
  // whole number in `code`.
  //   report.record_drop(DropReason::lost_leading_zero, 12, &code_cell);
  void record_drop(DropReason reason, std::uint32_t sheet_row, const CellValue* code = nullptr);

  friend bool operator==(const LoadReport&, const LoadReport&) = default;
};

// Returns why a row whose code cell is `code` and yields no valid code is dropped: a whole number
// of 3, 5 or 7 digits lost its leading zero; otherwise the digit runs of its text form decide.
//   drop_reason(CellValue{401}) == DropReason::lost_leading_zero
//   drop_reason(CellValue{"12345"}) == DropReason::only_five_or_seven
//   drop_reason(CellValue{"N/A"}) == DropReason::no_code_digits
DropReason drop_reason(const CellValue& code);

// Counts the codes that occur more than once among the kept rows, fed one code at a time.
class RepeatedCodes {
 public:
  void add(std::string_view code);
  // Writes the count and the first few repeated codes (in code order) into `report`.
  void finish(LoadReport& report);

 private:
  std::vector<std::uint32_t> ascii_codes_;  // by packed_ascii_code
  std::vector<std::string> other_codes_;
};

// The lines of the report behind the upload box's "Show Details…". "{}" stands for the values.
inline constexpr std::string_view REPORT_ROWS_READ = "Data rows read: {}";
inline constexpr std::string_view REPORT_ROWS_KEPT = "Rows kept: {}";
inline constexpr std::string_view REPORT_ROWS_DROPPED = "Rows dropped: {}";
inline constexpr std::array<std::string_view, DROP_REASONS> REPORT_DROP_REASONS{
    "  No code cell: {} (rows {})",
    "  A whole number whose leading zero was probably lost: {}",
    "  Only a 5- or 7-digit run in the code: {} (rows {})",
    "  No run of 4 to 8 digits in the code: {} (rows {})",
};
inline constexpr std::string_view REPORT_LOST_ZERO_ROW = "    row {}: {}, did you mean 0{}?";
inline constexpr std::string_view REPORT_MORE_LOST_ZERO_ROWS = "    …";
inline constexpr std::string_view REPORT_REPEATED_CODES = "Codes that occur more than once: {}";
inline constexpr std::string_view REPORT_REPEATED_EXAMPLES = " ({})";
inline constexpr std::string_view REPORT_HEADER_ROW = "Columns (header row {}):";
inline constexpr std::string_view REPORT_NO_HEADER = "Columns: the sheet holds no header row.";
inline constexpr std::string_view REPORT_BOUND = "  {}: \"{}\" (column {})";
inline constexpr std::string_view REPORT_NO_CODE_HEADER =
    "  Code: none; no header contains \"hsn\" or \"code\", so no row can be kept.";
inline constexpr std::string_view REPORT_NO_DESCRIPTION_HEADER =
    "  Description: none; no header contains \"desc\", \"item\" or \"goods\".";
inline constexpr std::string_view REPORT_NO_RATE_HEADER =
    "  Rate: none; no header contains \"rate\", \"gst\" or \"%\", so every rate is empty.";
inline constexpr std::string_view REPORT_MORE_ROWS = ", …";

// Returns the report as the lines above, joined by '\n'.
//   describe_load(report) starts "Data rows read: 17341\nRows kept: 17243\nRows dropped: 98\n"
std::string describe_load(const LoadReport& report);

// The rows of the upload sample, and the widest description it shows before eliding the rest.
inline constexpr std::size_t SAMPLE_ROWS = 5;
inline constexpr std::size_t SAMPLE_DESCRIPTION_CHARS = 60;

// Returns the first SAMPLE_ROWS rows of `table` as plain text in aligned columns: a line of the
// column names, then one line per row of stored values, left-aligned, two spaces apart, without
// row numbers; a description longer than SAMPLE_DESCRIPTION_CHARS ends in "...". An empty table
// gives the header line alone.
//   HSN   Description  Rate
//   0401  live horses  18%
std::string render_sample(const HsnTable& table);

}  // namespace tarivo
