// The import rule: how the cells of one sheet row become a catalogue row (the code's digit run and
// its allowed lengths, the description's and the rate's normal forms) and which header names which
// column. The import, its load report and the benchmarks' generator all take the rule from here.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/cell_value.h"

namespace tarivo {

// The lengths, in characters, that a valid HSN code may have, in increasing order. Five and seven
// digits are invalid.
inline constexpr std::array<std::size_t, 3> ALLOWED_HSN_LENGTHS{4, 6, 8};

// The keywords, in lower case, that bind a header to each role when its text contains one.
inline constexpr std::array<std::string_view, 2> CODE_KEYWORDS{"hsn", "code"};
inline constexpr std::array<std::string_view, 3> DESCRIPTION_KEYWORDS{"desc", "item", "goods"};
inline constexpr std::array<std::string_view, 3> RATE_KEYWORDS{"rate", "gst", "%"};

// The roles a header can name; one header may name several, or none.
struct HeaderRoles {
  bool code = false;
  bool description = false;
  bool rate = false;

  friend bool operator==(const HeaderRoles&, const HeaderRoles&) = default;
};

// Returns the roles a header cell names: each role whose keywords include one that the header's
// whitespace-normalised, lower-cased text (to_lower(normalize_text(header))) contains anywhere.
// A blank header names none. Which column takes a role (the first, left to right) is the import's
// business.
//   header_roles(CellValue{"GST Rate (%)"}) == HeaderRoles{.rate = true}
//   header_roles(CellValue{"Item Code"}) == HeaderRoles{.code = true, .description = true}
HeaderRoles header_roles(const CellValue& header);

// Returns whether a code of `characters` characters has one of the ALLOWED_HSN_LENGTHS.
//   is_allowed_hsn_length(6) == true;   is_allowed_hsn_length(5) == false
bool is_allowed_hsn_length(std::size_t characters);

// Returns the first code of 4, 6 or 8 Unicode decimal digits (general category Nd, so Devanagari
// or fullwidth digits count like ASCII ones) in the cell's text form, or "" when there is none,
// as the characters stand in the text. Lengths are counted in characters. Runs of digits are cut
// into candidates of at most 8 digits; candidates of 5 or 7 digits are skipped. No whitespace
// clean-up happens first.
//   extract_hsn(CellValue{"HSN 8471 30 10"}) == "8471"
//   extract_hsn(CellValue{"123456789"}) == "12345678"
//   extract_hsn(CellValue{84713010.0}) == "84713010"
//   extract_hsn(CellValue{401}) == ""
//   extract_hsn(CellValue{"कोड ०४०१"}) == "०४०१"
std::string extract_hsn(const CellValue& cell);

// Returns the catalogue code of a row whose code cell is `code`: extract_hsn of it when that has
// an allowed length; nothing when the row is dropped.
//   catalogue_code(CellValue{"0401"}) == "0401";   catalogue_code(CellValue{401}) == nullopt
std::optional<std::string> catalogue_code(const CellValue& code);

// Returns the catalogue description of a description cell: to_lower(normalize_text(cell)),
// exactly. Nearly every description is printable ASCII with single inner spaces, and such a text
// is lower-cased eight bytes at a time; any other takes the general Unicode path.
//   catalogue_description(CellValue{"  LIVE\tHorses "}) == "live horses"
//   catalogue_description(CellValue{}) == "nan"
std::string catalogue_description(const CellValue& cell);

// Returns the catalogue rate of a rate cell: normalize_text(cell), case kept.
//   catalogue_rate(CellValue{" 18 %  GST "}) == "18 % GST";   catalogue_rate(CellValue{0.18}) ==
//   "0.18"
std::string catalogue_rate(const CellValue& cell);

// The texts of one catalogue row.
struct CatalogueTexts {
  std::string hsn;
  std::string description;
  std::string rate;

  friend bool operator==(const CatalogueTexts&, const CatalogueTexts&) = default;
};

// Returns the catalogue row of one sheet row, given its cells in the code, description and rate
// columns (an empty CellValue where the row stores no cell, which reads "nan"), or nothing when
// the row is dropped for its code. `rate` is null when the sheet has no rate column, and the rate
// is then "". The import derives the same texts cell by cell, so that it can make each text of a
// shared string once.
//   import_row(CellValue{"0401"}, CellValue{"Milk"}, nullptr) == CatalogueTexts{"0401", "milk", ""}
//   import_row(CellValue{"N/A"}, CellValue{"Milk"}, nullptr) == nullopt
std::optional<CatalogueTexts> import_row(const CellValue& code, const CellValue& description,
                                         const CellValue* rate);

}  // namespace tarivo
