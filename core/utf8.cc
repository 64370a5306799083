#include "core/utf8.h"

namespace tarivo {

std::size_t utf8_sequence(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const std::size_t length = utf8_sequence_length(text[at]);
  if (length <= 1) return length;
  // The second byte's range is narrower after four lead bytes, and that alone rules out the
  // overlong forms (after 0xE0, 0xF0), the surrogates (after 0xED) and what lies beyond U+10FFFF
  // (after 0xF4).
  unsigned char low = 0x80, high = 0xBF;
  switch (byte(0)) {
    case 0xE0:
      low = 0xA0;
      break;
    case 0xED:
      high = 0x9F;
      break;
    case 0xF0:
      low = 0x90;
      break;
    case 0xF4:
      high = 0x8F;
      break;
    default:
      break;
  }
  if (length > text.size() - at || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!is_utf8_continuation(text[at + i])) return 0;
  }
  return length;
}

bool is_valid_utf8(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    const std::size_t length = utf8_sequence(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::size_t utf8_length(std::string_view text) {
  std::size_t characters = 0;
  // Every character has exactly one byte that is not a continuation byte.
  for (const char c : text) characters += !is_utf8_continuation(c);
  return characters;
}

std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0;
  for (const char c : text) {
    if (!is_utf8_continuation(c)) units += static_cast<unsigned char>(c) >= 0xF0 ? 2 : 1;
  }
  return units;
}

std::size_t utf8_next(std::string_view text, std::size_t at) {
  ++at;
  while (at < text.size() && is_utf8_continuation(text[at])) ++at;
  return at;
}

std::size_t utf8_advance(std::string_view text, std::size_t at, std::size_t characters) {
  for (; characters > 0; --characters) {
    if (at >= text.size()) return text.size();
    at = utf8_next(text, at);
  }
  return at;
}

std::size_t utf8_previous(std::string_view text, std::size_t at) {
  do {
    --at;
  } while (at > 0 && is_utf8_continuation(text[at]));
  return at;
}

}  // namespace tarivo
