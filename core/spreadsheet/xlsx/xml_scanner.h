// A fast XML scanner for the two large parts of a workbook (the worksheet and the shared strings):
// it delivers the same events as expat for the XML that real writers produce, and hands anything
// else back to expat. Internal to the reader.
#pragma once

#include <vector>

#include "core/spreadsheet/xlsx/xml_handler.h"

namespace tarivo::xlsx {

// Scans the whole part that `read` yields into `handler`, with `buffer` as its working space.
// Takes UTF-8 XML (with or without a byte order mark and an XML declaration) made of elements
// with or without a namespace prefix, attributes in either quote, character data with the five
// predefined entities and character references, whitespace, comments and processing
// instructions. Returns true when it read the part to its end and delivered every event as
// expat does. Returns false, at whatever point, when the part holds anything else: a document
// type, CDATA, another encoding, malformed XML, nesting beyond MAX_XML_DEPTH, or a single token
// over a few MiB; the events delivered by then are the ones expat would have delivered first, so
// the caller can re-read the part with expat from its beginning. What the handler or `read`
// throws passes through.
//   if (!scan_xml(read, buffer, handler)) { handler.restart(); /* parse with expat */ }
bool scan_xml(const ReadBytes& read, std::vector<char>& buffer, XmlHandler& handler);

}  // namespace tarivo::xlsx
