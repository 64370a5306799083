#include "core/spreadsheet/xlsx/encoding.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <algorithm>
#include <array>

#include "core/error.h"
#include "core/spreadsheet/messages.h"
#include "core/spreadsheet/xlsx/xml_space.h"

namespace tarivo::xlsx {
namespace {

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";
// Encoding names are short; a longer one is no name ICU knows.
constexpr std::size_t MAX_NAME = 64;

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

// Opens ICU's converter for `encoding`; nullptr when ICU knows no such encoding.
UConverter* open_converter(std::string_view encoding) {
  const bool plausible = !encoding.empty() && encoding.size() <= MAX_NAME &&
                         std::all_of(encoding.begin(), encoding.end(), [](char c) {
                           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                  (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' ||
                                  c == ':';
                         });
  if (!plausible) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(std::string(encoding).c_str(), &status);
  if (U_FAILURE(status)) return nullptr;
  return converter;
}

}  // namespace

PartEncoding choose_encoding(std::string_view part, std::string_view head) {
  if (head.starts_with(UTF8_BOM)) return {"UTF-8", {}};
  const std::string declared = declared_encoding(head);
  if (declared.empty()) return {};
  UConverter* converter = open_converter(declared);
  if (converter == nullptr) throw_unknown(part, declared);
  UErrorCode status = U_ZERO_ERROR;
  const std::string name = ucnv_getName(converter, &status);
  ucnv_close(converter);
  for (const char* native : {"UTF-8", "ISO-8859-1", "US-ASCII"}) {
    if (name == native) return {native, {}};
  }
  // A declaration of UTF-16 or UTF-32 in bytes that read as ASCII contradicts itself; the parser
  // reports that.
  if (name.starts_with("UTF-16") || name.starts_with("UTF-32")) return {};
  return {nullptr, declared};
}

struct Utf8Converter::State {
  UConverter* from = nullptr;
  UConverter* to = nullptr;
  std::array<UChar, 4096> pivot{};
  UChar* pivot_source = pivot.data();
  UChar* pivot_target = pivot.data();
  bool first = true;
  ~State() {
    if (from != nullptr) ucnv_close(from);
    if (to != nullptr) ucnv_close(to);
  }
};

Utf8Converter::Utf8Converter(std::string_view part, const std::string& encoding)
    : part_(part), encoding_(encoding), state_(std::make_unique<State>()) {
  state_->from = open_converter(encoding);
  state_->to = open_converter("UTF-8");
  if (state_->from == nullptr || state_->to == nullptr) throw_unknown(part, encoding);
  // Bytes that are no character stop the read instead of becoming substitutes silently, both
  // where they cannot be decoded and where they decode to what is no character, such as the lone
  // surrogate of UTF-7 "+2AA-" or CESU-8 "\xED\xA0\x80", which UTF-8 cannot encode.
  UErrorCode status = U_ZERO_ERROR;
  ucnv_setToUCallBack(state_->from, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  ucnv_setFromUCallBack(state_->to, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) throw_unknown(part, encoding);
}

Utf8Converter::~Utf8Converter() = default;

void Utf8Converter::convert(std::string_view input, bool last, std::string& out) {
  const char* source = input.data();
  const char* source_end = input.data() + input.size();
  std::size_t written = 0;
  // Enough for most encodings at once (UTF-8 takes at most three bytes per UTF-16 unit); the
  // loop grows it for the rest.
  out.resize(input.size() * 3 + 16);
  for (;;) {
    char* target = out.data() + written;
    UErrorCode status = U_ZERO_ERROR;
    ucnv_convertEx(state_->to, state_->from, &target, out.data() + out.size(), &source, source_end,
                   state_->pivot.data(), &state_->pivot_source, &state_->pivot_target,
                   state_->pivot.data() + state_->pivot.size(), state_->first, last, &status);
    state_->first = false;
    written = static_cast<std::size_t>(target - out.data());
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(out.size() * 2);
      continue;
    }
    if (U_FAILURE(status)) {
      throw Error(fill_message(INVALID_ENCODED_TEXT_MESSAGE, {part_, encoding_}));
    }
    break;
  }
  out.resize(written);
}

}  // namespace tarivo::xlsx
