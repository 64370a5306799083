/*
 * Builds the account of a load and renders it, and the upload sample, as text. A row that yields
 * no code is classed by drop_reason and counted by LoadReport::record_drop. Kept codes go one at a
 * time to RepeatedCodes::add, and finish, called after the last of them, writes the repeats into
 * the same report. describe_load then turns the report into lines joined by '\n' through add_line.
 * render_sample lays out the first rows of the built table in aligned columns.
 */
#include "core/load_report.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"
#include "core/import_rule.h"
#include "core/text_rules.h"
#include "core/utf8.h"

namespace tarivo {
namespace {

// Counts decimal digits, so 0 has 1 digit and 401 has 3.
std::size_t decimal_digits(std::uint64_t value) {
  std::size_t digits = 1;
  while (value >= 10) {
    value /= 10;
    ++digits;
  }
  return digits;
}

// The whole number a code cell holds, when it holds one that is not negative.
std::optional<std::uint64_t> whole_number(const CellValue& cell) {
  if (const auto* whole = std::get_if<std::int64_t>(&cell.value())) {
    if (*whole >= 0) return static_cast<std::uint64_t>(*whole);
  }
  // A spreadsheet stores every number as a floating one; 401.0 is as whole as 401.
  if (const auto* floating = std::get_if<double>(&cell.value())) {
    // The 1e15 bound keeps the cast below inside std::uint64_t's range; negatives and fractions
    // such as 401.5 give nothing.
    if (*floating >= 0 && *floating < 1e15 && std::floor(*floating) == *floating) {
      return static_cast<std::uint64_t>(*floating);
    }
  }
  return std::nullopt;
}

// Whether `text` holds a run of decimal digits as long as the shortest allowed code.
bool has_long_digit_run(std::string_view text) {
  constexpr std::size_t SHORTEST = ALLOWED_HSN_LENGTHS.front();
  // Each later search starts at the end of the run just reported; only a run of exactly SHORTEST
  // digits answers yes.
  for (std::optional<DigitRun> run = find_digit_run(text, 0, SHORTEST); run;
       run = find_digit_run(text, run->end, SHORTEST)) {
    if (run->digits == SHORTEST) return true;
  }
  return false;
}

// When `count` exceeds the kept numbers, the list ends in REPORT_MORE_ROWS: {3, 7} with count 4
// gives "3, 7, …".
std::string join_numbers(const std::vector<std::uint32_t>& numbers, std::size_t count) {
  std::string joined;
  for (const std::uint32_t number : numbers) {
    if (!joined.empty()) joined += ", ";
    joined += std::to_string(number);
  }
  if (count > numbers.size()) joined += REPORT_MORE_ROWS;
  return joined;
}

void add_line(std::string& text, std::string_view pattern,
              std::initializer_list<std::string_view> details) {
  // The newline goes only between lines, so the text never ends in one.
  if (!text.empty()) text += '\n';
  text += fill_message(pattern, details);
}

void describe_header(std::string& text, const std::optional<BoundHeader>& header,
                     std::string_view role, std::string_view missing) {
  if (header) {
    add_line(text, REPORT_BOUND, {role, header->text, header->column_name});
  } else {
    add_line(text, missing, {});
  }
}

// Cuts `text` to at most `most` characters, the last three of them "...".
std::string elided(std::string_view text, std::size_t most) {
  // Length is counted in UTF-8 characters, and the cut is the byte offset utf8_advance gives for
  // most - 3 characters, so with 60 a 75-character description keeps 57 characters plus "...".
  if (utf8_length(text) <= most) return std::string(text);
  return std::string(text.substr(0, utf8_advance(text, 0, most - 3))) + "...";
}

}  // namespace

void LoadReport::record_drop(DropReason reason, std::uint32_t sheet_row, const CellValue* code) {
  DroppedRows& rows = dropped[static_cast<std::size_t>(reason)];
  // Every drop is counted, but only the first REPORTED_ROWS row numbers are kept; returning here
  // also keeps `values` no longer than `sheet_rows`.
  ++rows.count;
  if (rows.sheet_rows.size() >= REPORTED_ROWS) return;
  rows.sheet_rows.push_back(sheet_row);
  // A value is stored only for lost_leading_zero with a whole-number cell, so `values` can be
  // shorter than `sheet_rows`; describe_load pairs them only up to the shorter.
  if (reason != DropReason::lost_leading_zero || code == nullptr) return;
  if (const std::optional<std::uint64_t> number = whole_number(*code)) {
    rows.values.push_back(std::to_string(*number));
  }
}

DropReason drop_reason(const CellValue& code) {
  if (const std::optional<std::uint64_t> number = whole_number(code)) {
    // 401 for 0401: the leading zero that a spreadsheet drops from a number would make it a code.
    if (is_allowed_hsn_length(decimal_digits(*number) + 1)) return DropReason::lost_leading_zero;
  }
  const std::string* text = code.text();
  // A text cell is scanned in place; any other cell is scanned through its text form.
  const bool long_run =
      text != nullptr ? has_long_digit_run(*text) : has_long_digit_run(text_form(code));
  // A valid code would have been kept, so a run as long as the shortest code is cut here only into
  // candidates of 5 or 7 digits.
  return long_run ? DropReason::only_five_or_seven : DropReason::no_code_digits;
}

void RepeatedCodes::add(std::string_view code) {
  if (const std::optional<std::uint32_t> packed = packed_ascii_code(code)) {
    ascii_codes_.push_back(*packed);
  } else {
    other_codes_.emplace_back(code);
  }
}

void RepeatedCodes::finish(LoadReport& report) {
  // Sorting puts equal codes side by side, so each group [i, j) below is one distinct code, and a
  // code seen three times counts once.
  std::sort(ascii_codes_.begin(), ascii_codes_.end());
  std::sort(other_codes_.begin(), other_codes_.end());
  auto note = [&report](std::string code) {
    ++report.repeated_codes;
    if (report.first_repeated_codes.size() < REPORTED_ROWS) {
      report.first_repeated_codes.push_back(std::move(code));
    }
  };
  for (std::size_t i = 0; i < ascii_codes_.size();) {
    std::size_t j = i + 1;
    while (j < ascii_codes_.size() && ascii_codes_[j] == ascii_codes_[i]) ++j;
    if (j - i > 1) {
      // A packed value is read as the number times 16 plus the digit count: 6420 gives length 4
      // and number 401, and the restored zero makes "0401".
      const std::size_t length = ascii_codes_[i] % 16;
      std::string code = std::to_string(ascii_codes_[i] / 16);
      code.insert(0, length - std::min(length, code.size()), '0');
      note(std::move(code));
    }
    i = j;
  }
  // String codes are noted after every packed one, so the examples list packed codes first.
  for (std::size_t i = 0; i < other_codes_.size();) {
    std::size_t j = i + 1;
    while (j < other_codes_.size() && other_codes_[j] == other_codes_[i]) ++j;
    if (j - i > 1) note(other_codes_[i]);
    i = j;
  }
  // With both lists emptied, a second finish without new adds writes nothing more.
  ascii_codes_ = {};
  other_codes_ = {};
}

std::string describe_load(const LoadReport& report) {
  std::string text;
  std::size_t dropped = 0;
  // The dropped total is summed over the reasons, not kept as a separate counter.
  for (const DroppedRows& rows : report.dropped) dropped += rows.count;
  add_line(text, REPORT_ROWS_READ, {std::to_string(report.rows_read)});
  add_line(text, REPORT_ROWS_KEPT, {std::to_string(report.rows_kept)});
  add_line(text, REPORT_ROWS_DROPPED, {std::to_string(dropped)});
  for (std::size_t reason = 0; reason < DROP_REASONS; ++reason) {
    const DroppedRows& rows = report.dropped[reason];
    if (rows.count == 0) continue;
    add_line(text, REPORT_DROP_REASONS[reason],
             {std::to_string(rows.count), join_numbers(rows.sheet_rows, rows.count)});
    if (static_cast<DropReason>(reason) != DropReason::lost_leading_zero) continue;
    // Each stored value fills both the value and the suggestion, so 401 at row 12 reads "row 12:
    // 401, did you mean 0401?".
    for (std::size_t i = 0; i < rows.sheet_rows.size() && i < rows.values.size(); ++i) {
      add_line(text, REPORT_LOST_ZERO_ROW,
               {std::to_string(rows.sheet_rows[i]), rows.values[i], rows.values[i]});
    }
    if (rows.count > rows.sheet_rows.size()) add_line(text, REPORT_MORE_LOST_ZERO_ROWS, {});
  }
  add_line(text, REPORT_REPEATED_CODES, {std::to_string(report.repeated_codes)});
  if (!report.first_repeated_codes.empty()) {
    std::string codes;
    for (const std::string& code : report.first_repeated_codes) {
      if (!codes.empty()) codes += ", ";
      codes += code;
    }
    if (report.repeated_codes > report.first_repeated_codes.size()) codes += REPORT_MORE_ROWS;
    // The examples are appended without add_line, so they share the count's line.
    text += fill_message(REPORT_REPEATED_EXAMPLES, {codes});
  }
  // With no header row, the column lines are skipped.
  if (!report.header_row) {
    add_line(text, REPORT_NO_HEADER, {});
    return text;
  }
  add_line(text, REPORT_HEADER_ROW, {std::to_string(*report.header_row)});
  describe_header(text, report.code, "Code", REPORT_NO_CODE_HEADER);
  describe_header(text, report.description, "Description", REPORT_NO_DESCRIPTION_HEADER);
  describe_header(text, report.rate, "Rate", REPORT_NO_RATE_HEADER);
  return text;
}

std::string render_sample(const HsnTable& table) {
  HsnTable head = table.head(SAMPLE_ROWS);
  std::vector<std::array<std::string, 3>> lines;
  lines.push_back({std::string(HsnTable::COLUMNS[0]), std::string(HsnTable::COLUMNS[1]),
                   std::string(HsnTable::COLUMNS[2])});
  for (const HsnRow& row : head) {
    lines.push_back({std::string(row.hsn), elided(row.description, SAMPLE_DESCRIPTION_CHARS),
                     std::string(row.rate)});
  }
  // Each width is the widest cell of its column, header included, measured in UTF-8 characters so
  // padding counts characters rather than bytes.
  std::array<std::size_t, 3> widths{};
  for (const auto& line : lines) {
    for (std::size_t column = 0; column < 3; ++column) {
      widths[column] = std::max(widths[column], utf8_length(line[column]));
    }
  }
  std::string text;
  for (const auto& line : lines) {
    if (!text.empty()) text += '\n';
    std::string rendered;
    for (std::size_t column = 0; column < 3; ++column) {
      if (column > 0) rendered += "  ";
      rendered += line[column];
      rendered.append(widths[column] - utf8_length(line[column]), ' ');
    }
    // The last column's padding is trimmed, so no line ends in spaces.
    rendered.erase(rendered.find_last_not_of(' ') + 1);
    text += rendered;
  }
  return text;
}

}  // namespace tarivo
