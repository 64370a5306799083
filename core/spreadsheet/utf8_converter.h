// Text in a legacy encoding made UTF-8 by ICU, whatever the file format: an XML part that
// declares such an encoding, or the texts of an Excel 95 workbook in its code page.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarivo {

// Returns the name that ICU gives the encoding that `encoding` names by any of its aliases, or
// nothing when ICU knows no such encoding or `encoding` is no plausible name (empty, longer than
// 64 bytes, or holding a byte other than an ASCII letter, digit, '-', '_', '.' or ':').
//   icu_encoding_name("utf8") == "UTF-8";   icu_encoding_name("latin1") == "ISO-8859-1"
//   icu_encoding_name("x-unknown") == std::nullopt
std::optional<std::string> icu_encoding_name(std::string_view encoding);

// Converts bytes in one encoding to UTF-8 as they stream, chunk by chunk; a character split
// between chunks is joined.
class Utf8Converter {
 public:
  // Opens the conversion from `encoding` (any name icu_encoding_name knows) for the bytes of
  // `source`, the part or stream that the messages name. Throws Error (UNKNOWN_ENCODING_MESSAGE,
  // naming `source` and `encoding`) when ICU cannot open a converter for `encoding`.
  //   Utf8Converter converter("xl/sharedStrings.xml", "windows-1252");
  Utf8Converter(std::string_view source, const std::string& encoding);
  ~Utf8Converter();
  Utf8Converter(const Utf8Converter&) = delete;
  Utf8Converter& operator=(const Utf8Converter&) = delete;

  // Replaces `out` with the UTF-8 of `input`, the next bytes of the source; `last` marks its end.
  // Throws Error (INVALID_ENCODED_TEXT_MESSAGE, naming the source and the encoding) at bytes that
  // are not text in the encoding, a character cut off by the end included.
  //   converter.convert("caf\xE9", true, out);  // windows-1252: out == "café"
  void convert(std::string_view input, bool last, std::string& out);

 private:
  struct State;
  std::string_view source_;
  std::string encoding_;
  std::unique_ptr<State> state_;
};

}  // namespace tarivo
