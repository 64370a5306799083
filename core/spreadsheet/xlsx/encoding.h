// The text encoding a part declares, and the converter that turns any encoding ICU knows into
// the UTF-8 the XML parser reads. Internal to the reader.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tarivo::xlsx {

// How a part's bytes reach the XML parser.
struct PartEncoding {
  // The encoding to tell the parser, overriding the declaration: "UTF-8", "ISO-8859-1" or
  // "US-ASCII", which the parser reads itself; nullptr to let it read the byte order mark and
  // declaration (no declared encoding, UTF-16).
  const char* parser_encoding = nullptr;
  // The declared name of the encoding to convert from to UTF-8 before parsing ("windows-1252",
  // "Shift_JIS"), which ICU knows; empty when the bytes go to the parser as they are.
  std::string convert_from;
};

// Chooses how to feed the part whose first bytes are `head` from the encoding its XML
// declaration names, matched by ICU's aliases: every spelling of UTF-8 ("utf8", "UTF8"),
// Latin-1 ("latin1") and ASCII ("ascii") goes to the parser as it is; any other encoding ICU can
// convert is converted. A UTF-8 byte order mark wins over the declaration.
// Throws Error (UNKNOWN_ENCODING_MESSAGE, naming `part` and the encoding) when ICU knows no such
// encoding.
//   choose_encoding("xl/worksheets/sheet1.xml", "<?xml version=\"1.0\" encoding=\"cp1252\"?>")
//     .convert_from == "cp1252"
PartEncoding choose_encoding(std::string_view part, std::string_view head);

// Converts a part to UTF-8 as it streams, chunk by chunk; a character split between chunks is
// joined.
class Utf8Converter {
 public:
  // Throws Error (UNKNOWN_ENCODING_MESSAGE) when ICU cannot open a converter for `encoding`.
  Utf8Converter(std::string_view part, const std::string& encoding);
  ~Utf8Converter();
  Utf8Converter(const Utf8Converter&) = delete;
  Utf8Converter& operator=(const Utf8Converter&) = delete;

  // Replaces `out` with the UTF-8 of `input`, the next bytes of the part; `last` marks the end of
  // the part. Throws Error (INVALID_ENCODED_TEXT_MESSAGE) at bytes that are not text in the
  // encoding, a character cut off by the end included.
  //   converter.convert("caf\xE9", true, out);  // windows-1252: out == "café"
  void convert(std::string_view input, bool last, std::string& out);

 private:
  struct State;
  std::string_view part_;
  std::string encoding_;
  std::unique_ptr<State> state_;
};

}  // namespace tarivo::xlsx
