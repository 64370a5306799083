// Parsing a part's XML with expat: the parser for every part the fast scanner does not take, in
// any encoding, refusing document types, entities and deep nesting. Internal to the reader.
#pragma once

#include <string_view>
#include <vector>

#include "core/spreadsheet/xlsx/xml_handler.h"

namespace tarivo::xlsx {

// Parses the whole part `part` that `read` yields into `handler`, with `buffer` as its working
// space, delivering the events that scan_xml delivers for the XML it takes. The encoding is
// chosen as choose_encoding() says; parts in encodings expat does not read are converted to
// UTF-8 as they stream.
// Throws Error: MALFORMED_XML_MESSAGE (naming `part` and the line, once the rest of the part is
// read, so that a damaged zip entry names its own fault instead), DOCTYPE_MESSAGE,
// TOO_DEEP_MESSAGE, UNKNOWN_ENCODING_MESSAGE, INVALID_ENCODED_TEXT_MESSAGE. What `read` or
// the handler throws passes through.
//   parse_with_expat("xl/styles.xml", stream.reader(), buffer, handler);
void parse_with_expat(std::string_view part, const ReadBytes& read, std::vector<char>& buffer,
                      XmlHandler& handler);

}  // namespace tarivo::xlsx
