// How a worksheet stores values as text: cell references, _xHHHH_ escapes, numbers, serial dates
// and ISO dates. Internal to core/spreadsheet/xlsx/: the reader and the writer share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/cell_value.h"
#include "core/spreadsheet/limits.h"
#include "core/spreadsheet/xlsx/xml_space.h"

namespace tarivo::xlsx {

// The most bytes of character data, as the XML parser delivers it, that a cell's text of
// MAX_CELL_UNITS can take: every unit written as a 7-byte _xHHHH_ escape. A cell whose text grows
// beyond it is too long whatever it holds, so a reader stops keeping it there.
inline constexpr std::size_t MAX_CELL_XML_BYTES = 7 * MAX_CELL_UNITS;

// Whether `text`, valid UTF-8 with its escapes decoded, is longer than a cell holds.
//   exceeds_cell_length(std::string(32768, 'a')) == true
bool exceeds_cell_length(std::string_view text);

// Decodes the _xHHHH_ escapes of OOXML strings in place: "A_x000D_B" -> "A\rB". _x005F_ stands
// for an underscore, so "_x005F_x0041_" gives "_x0041_". Surrogate pairs join; a lone surrogate
// becomes U+FFFD.
void decode_escapes(std::string& text);

// The size of a text as a <t> element stores it, and its length as a spreadsheet program counts
// it once read back.
struct StoredTextSize {
  // Bytes that append_stored_text appends.
  std::size_t bytes = 0;
  // UTF-16 code units of the text read back: characters beyond U+FFFF count twice.
  std::size_t units = 0;
};

// Appends `text` as the character data of a <t> element, so that an XML parser followed by
// decode_escapes gives `text` back: '&', '<' and '>' become entities; control characters other
// than tab and line feed (which XML cannot hold, or turns into line feeds), U+FFFE and U+FFFF
// become _xHHHH_ escapes; a literal "_xHHHH_" gets its underscore escaped. A byte that is not
// part of valid UTF-8 becomes U+FFFD, so the part stays well-formed.
//   append_stored_text(out, "a<b_x0041_\r") appends "a&lt;b_x005F_x0041__x000D_"
void append_stored_text(std::string& out, std::string_view text);

// What append_stored_text would append for `text`, measured without building it.
//   stored_text_size("a<b") == StoredTextSize{6, 3}
StoredTextSize stored_text_size(std::string_view text);

// The value of a numeric cell's stored text: a whole number for an integer literal that fits in
// int64 ("8471", "-3"); the text of its decimal digits, with a leading minus sign and without
// leading zeros, for an integer literal too large for int64 ("12345678901234567890"), since a
// floating number would change its digits; a floating number for any other number ("18.5",
// "1E3"): 0 for one too close to 0 for a double ("1e-400"), as spreadsheet programs read it, and
// an infinity for one too large ("1e400"), which the caller refuses or shows; nothing when the
// text is not a number. Surrounding whitespace is ignored.
//   parse_number("+007") == CellValue(7), parse_number("-0099999999999999999999") ==
//   CellValue("-99999999999999999999"), parse_number("-1e-400") == CellValue(0.0)
std::optional<CellValue> parse_number(std::string_view text);

}  // namespace tarivo::xlsx
