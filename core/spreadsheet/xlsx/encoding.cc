#include "core/spreadsheet/xlsx/encoding.h"

#include <optional>
#include <string>

#include "core/error.h"
#include "core/spreadsheet/messages.h"
#include "core/spreadsheet/utf8_converter.h"
#include "core/spreadsheet/xlsx/xml_space.h"

namespace tarivo::xlsx {
namespace {

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

// The value of the encoding="..." pseudo-attribute of the XML declaration at the start of
// `head`, or "" when there is no declaration or it names no encoding. Only ASCII-compatible
// bytes can hold a declaration read this way; UTF-16 parts have none here and go to the parser.
std::string declared_encoding(std::string_view head) {
  if (!head.starts_with("<?xml") || head.size() < 6 || !is_xml_space(head[5])) return {};
  const std::string_view declaration = head.substr(0, head.find("?>"));
  std::size_t at = declaration.find("encoding");
  if (at == std::string_view::npos) return {};
  at += 8;
  while (at < declaration.size() && is_xml_space(declaration[at])) ++at;
  if (at == declaration.size() || declaration[at] != '=') return {};
  ++at;
  while (at < declaration.size() && is_xml_space(declaration[at])) ++at;
  if (at == declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) return {};
  const char quote = declaration[at++];
  const std::size_t end = declaration.find(quote, at);
  if (end == std::string_view::npos) return {};
  return std::string(declaration.substr(at, end - at));
}

[[noreturn]] void throw_unknown(std::string_view part, std::string_view encoding) {
  throw Error(fill_message(UNKNOWN_ENCODING_MESSAGE, {part, encoding}));
}

}  // namespace

PartEncoding choose_encoding(std::string_view part, std::string_view head) {
  if (head.starts_with(UTF8_BOM)) return {"UTF-8", {}};
  const std::string declared = declared_encoding(head);
  if (declared.empty()) return {};
  const std::optional<std::string> name = icu_encoding_name(declared);
  if (!name) throw_unknown(part, declared);
  for (const char* native : {"UTF-8", "ISO-8859-1", "US-ASCII"}) {
    if (*name == native) return {native, {}};
  }
  // A declaration of UTF-16 or UTF-32 in bytes that read as ASCII contradicts itself; the parser
  // reports that.
  if (name->starts_with("UTF-16") || name->starts_with("UTF-32")) return {};
  return {nullptr, declared};
}

}  // namespace tarivo::xlsx
