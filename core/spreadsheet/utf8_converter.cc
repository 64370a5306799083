#include "core/spreadsheet/utf8_converter.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <algorithm>
#include <array>

#include "core/error.h"
#include "core/spreadsheet/messages.h"

namespace tarivo {
namespace {

// Encoding names are short; a longer one is no name ICU knows.
constexpr std::size_t MAX_NAME = 64;

[[noreturn]] void throw_unknown(std::string_view source, std::string_view encoding) {
  throw Error(fill_message(UNKNOWN_ENCODING_MESSAGE, {source, encoding}));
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

std::optional<std::string> icu_encoding_name(std::string_view encoding) {
  UConverter* converter = open_converter(encoding);
  if (converter == nullptr) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  std::string name = ucnv_getName(converter, &status);
  ucnv_close(converter);
  return name;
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

Utf8Converter::Utf8Converter(std::string_view source, const std::string& encoding)
    : source_(source), encoding_(encoding), state_(std::make_unique<State>()) {
  state_->from = open_converter(encoding);
  state_->to = open_converter("UTF-8");
  if (state_->from == nullptr || state_->to == nullptr) throw_unknown(source, encoding);
  // Bytes that are no character stop the read instead of becoming substitutes silently, both
  // where they cannot be decoded and where they decode to what is no character, such as the lone
  // surrogate of UTF-7 "+2AA-" or CESU-8 "\xED\xA0\x80", which UTF-8 cannot encode.
  UErrorCode status = U_ZERO_ERROR;
  ucnv_setToUCallBack(state_->from, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  ucnv_setFromUCallBack(state_->to, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) throw_unknown(source, encoding);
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
      throw Error(fill_message(INVALID_ENCODED_TEXT_MESSAGE, {source_, encoding_}));
    }
    break;
  }
  out.resize(written);
}

}  // namespace tarivo
