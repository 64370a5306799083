/*
 * Strips namespace prefixes from expat's names and finds attributes by local name, skipping
 * namespace declarations.
 */
#include "core/spreadsheet/xlsx/xml_handler.h"

#include <cstring>

namespace tarivo::xlsx {

std::string_view local_name(const char* name) {
  const char* local = name;
  for (const char* p = name; *p != '\0'; ++p) {
    // The last colon wins, so a name without one comes back whole.
    if (*p == ':') local = p + 1;
  }
  return local;
}

const char* find_attribute(const char** attributes, std::string_view name) {
  for (; *attributes != nullptr; attributes += 2) {
    const char* full = attributes[0];
    // The sixth-character check skips "xmlns" and "xmlns:x" but still matches an attribute such as
    // "xmlnsfoo".
    if (std::strncmp(full, "xmlns", 5) == 0 && (full[5] == '\0' || full[5] == ':')) continue;
    if (local_name(full) == name) return attributes[1];
  }
  return nullptr;
}

}  // namespace tarivo::xlsx
