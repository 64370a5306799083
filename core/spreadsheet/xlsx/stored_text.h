// How a <t> element stores a text: the _xHHHH_ escapes that OOXML adds to XML for what XML cannot
// hold, decoded for the reader and made for the writer, with the size a stored text takes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarivo::xlsx {

// Replaces in place each _xHHHH_ escape of `text` (four hex digits, in either case) by the UTF-16
// code unit it stands for, in UTF-8: "A_x000D_B" -> "A\rB". _x005F_ stands for an underscore, so
// "_x005F_x0041_" gives "_x0041_". Two escapes of a surrogate pair in a row join into their one
// character; a surrogate without its other half becomes U+FFFD. Whatever is no escape ("_x41_",
// "_xZZZZ_") stays as it is.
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

// Returns the size of what append_stored_text would append for `text`, measured without building
// it, and the length of `text` read back.
//   stored_text_size("a<b") == StoredTextSize{6, 3}
StoredTextSize stored_text_size(std::string_view text);

}  // namespace tarivo::xlsx
