// Reading a code list workbook into a catalogue.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string_view>

#include "core/hsn_table.h"
#include "core/load_report.h"
#include "core/progress.h"

namespace tarivo {

// The failure of a workbook whose header row has no description column.
inline constexpr std::string_view NO_DESCRIPTION_MESSAGE =
    "Couldn't detect a Description column. Please ensure your Excel has 'Description' header.";

// Returns the catalogue held by the first worksheet of the workbook at `path`, an .xlsx or an .xls
// told apart by content (the first one that is not hidden). Its header row is the first row
// holding a value; blank rows above it are skipped. Each role takes the first header, left to
// right, whose whitespace-normalised, lower-cased text contains one of its keywords anywhere: code
// "hsn" or "code", description "desc", "item" or "goods", rate "rate", "gst" or "%" (header_roles).
// One column may take several roles; a blank header takes none. Every later row becomes an HsnRow
// by the import rule (import_rule.h): `hsn` is extract_hsn of its code cell, `description`
// normalize_text of its description cell lower-cased, `rate` normalize_text of its rate cell ("" in
// every row without a rate column); an empty cell reads "nan". Rows without a 4-, 6- or 8-digit
// code are dropped (all of them without a code column, which is not a failure); the rest are
// numbered 0, 1, 2, ... in sheet order, never merged or sorted. Throws Error with the reader's
// message when the workbook cannot be read, with TABLE_TOO_LARGE_MESSAGE when the catalogue's text
// would pass MAX_TABLE_TEXT_BYTES, or with NO_DESCRIPTION_MESSAGE, before any data row is read,
// when no header names a description (an empty worksheet included).
//   load_excel("HSN_SAC.xlsx").size() == 17243
//   load_excel("HSN_SAC.xlsx")[0] == HsnRow{"0101", "live horses, ... - horses:", "", 0}
HsnTable load_excel(const std::filesystem::path& path);

// What a caller may ask of a load beyond the catalogue.
struct LoadOptions {
  // Hears how far the read has come (bytes of XML inflated, out of the parts' declared size; for
  // an .xls, bytes of its sheet's records read and then delivered);
  // whatever it throws stops the load, which then returns nothing and changes nothing.
  ProgressCallback progress;
  // When set, receives the account of the load (rows read, kept and dropped with their reasons,
  // repeated codes, the bound headers), gathered in the same pass; it must start empty.
  //   LoadReport report; LoadOptions options; options.report = &report;
  //   load_excel(path, options);
  LoadReport* report = nullptr;
  // The most bytes of text the catalogue may hold (each distinct text once); a load that would
  // pass it fails with TABLE_TOO_LARGE_MESSAGE. Lowered by a caller that has less memory to give.
  std::size_t max_text_bytes = MAX_TABLE_TEXT_BYTES;
};

// load_excel with `options`.
//   load_excel("big.xlsx", {.progress = [&](auto done, auto total) { bar.update(done, total); }})
HsnTable load_excel(const std::filesystem::path& path, const LoadOptions& options);

// The same for a workbook held in memory.
//   load_excel_from_memory(bytes) == load_excel(path) for the file holding `bytes`
HsnTable load_excel_from_memory(std::span<const std::byte> bytes, const LoadOptions& options = {});

}  // namespace tarivo
