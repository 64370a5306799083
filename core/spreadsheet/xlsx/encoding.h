// The text encoding a part declares, and how its bytes reach the XML parser: as they are, or
// through the Utf8Converter of utf8_converter.h. Internal to the reader.
#pragma once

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

}  // namespace tarivo::xlsx
