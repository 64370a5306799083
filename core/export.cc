#include "core/export.h"

#include <optional>
#include <span>
#include <string>
#include <system_error>

#include "core/error.h"
#include "core/platform/replace_file.h"
#include "core/spreadsheet/xlsx/writer.h"

namespace tarivo {
namespace {

// The sheet is named for the codes it lists.
constexpr std::string_view SHEET_NAME = "HSN";
// Wide enough for an eight-digit code, most of a description, and a rate.
constexpr xlsx::TextColumn COLUMNS[] = {
    {HsnTable::COLUMNS[0], 12},
    {HsnTable::COLUMNS[1], 80},
    {HsnTable::COLUMNS[2], 10},
};

}  // namespace

void save_excel(const HsnTable& table, const std::filesystem::path& path,
                const ProgressCallback& progress) {
  const xlsx::TextSheet sheet{
      .name = SHEET_NAME,
      .columns = COLUMNS,
      .rows = table.size(),
      .row =
          [&table](std::size_t index, std::span<std::string_view> cells) {
            const HsnRow row = table[index];
            cells[0] = row.hsn;
            cells[1] = row.description;
            cells[2] = row.rate;
          },
      // The rows' texts lie in the table's storage for as long as the table lives.
      .stable_texts = true,
  };
  // Checked before anything touches the disk; measuring also gives the worksheet's exact size. It
  // reports from the start, so that a long measure can be cancelled.
  const xlsx::SheetMeasure measure = xlsx::measure_sheet(sheet, progress);
  if (measure.too_many_rows) {
    throw Error(write_failed_message(
        path, fill_message(TOO_MANY_ROWS_REASON, {std::to_string(table.size())})));
  }
  if (measure.long_text_row) {
    throw Error(write_failed_message(
        path, fill_message(TEXT_TOO_LONG_REASON,
                           {std::to_string(table[*measure.long_text_row].row_number)})));
  }

  // Only the file calls' own failures become messages here: whatever the progress callback
  // throws passes through unchanged.
  const auto system_failure = [&](const std::system_error& error) {
    return Error(write_failed_message(path, error.code().message()));
  };
  std::optional<platform::FileReplacement> file;
  try {
    file.emplace(path);
  } catch (const platform::FolderNotWritable&) {
    throw Error(write_failed_message(path, FOLDER_NOT_WRITABLE_REASON));
  } catch (const std::system_error& error) {
    throw system_failure(error);
  }
  xlsx::write_workbook(sheet, measure, file->temporary(), path, progress);
  try {
    file->commit();
  } catch (const std::system_error& error) {
    throw system_failure(error);
  }
}

}  // namespace tarivo
