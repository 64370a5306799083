/*
 * Provides the byte-level UTF-8 tools: a word-at-a-time scan for non-ASCII bytes and capitals,
 * validation of sequences by lead byte and second-byte range, walks that step from one character
 * start to the next, and encoding of code points and of UTF-16 units. is_valid_utf8 calls
 * utf8_sequence, utf8_advance calls utf8_next, and Utf16ToUtf8 writes through append_utf8.
 * Utf16ToUtf8 keeps one pending high surrogate between add calls, so each run of units has to end
 * with finish.
 */
#include "core/utf8.h"

#include <cstdint>
#include <cstring>

namespace tarivo {

AsciiTraits ascii_traits(std::string_view text) {
  // Eight bytes at a time: the high bits mark non-ASCII bytes; for the others, adding 0x3F sets
  // the high bit from 'A' up and adding 0x25 sets it from '[' up, without carries between bytes.
  constexpr std::uint64_t HIGH_BITS = 0x8080808080808080u;
  constexpr std::uint64_t LOW_BITS = 0x7F7F7F7F7F7F7F7Fu;
  constexpr std::uint64_t ONES = 0x0101010101010101u;
  std::uint64_t high = 0;
  std::uint64_t capitals = 0;
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    const std::uint64_t low = word & LOW_BITS;
    high |= word;
    // For 'Z' (0x5A), 0x5A + 0x3F = 0x99 has the high bit and 0x5A + 0x25 = 0x7F does not, so the
    // byte counts. For '[' (0x5B) the second sum is 0x80 and clears it. Since low is at most 0x7F,
    // neither sum passes 0xFF, and ~word drops bytes whose own high bit was set.
    capitals |= (low + ONES * 0x3F) & ~(low + ONES * 0x25) & ~word;
  }
  for (; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    high |= byte;
    // 0x80 puts the tail's capitals in the same high bit that the word loop uses, so one HIGH_BITS
    // test at the end covers both loops.
    capitals |= byte >= 'A' && byte <= 'Z' ? 0x80u : 0u;
  }
  // Only the high bits count here; the low bits that the OR gathered carry no meaning.
  return AsciiTraits{(high & HIGH_BITS) == 0, (capitals & HIGH_BITS) != 0};
}

std::size_t utf8_sequence(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const std::size_t length = utf8_sequence_length(text[at]);
  // 0 for a byte that starts no sequence and 1 for ASCII need no look at later bytes.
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
  // The length test comes before byte(1) is read, so a sequence cut by the end of the text is
  // never read past it. For example, "\xE0\x80\x80" fails here because 0x80 is below 0xA0, and
  // that sequence would be an overlong form.
  if (length > text.size() - at || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    // Past the second byte, no lead byte narrows the range, so 10xxxxxx is all that is checked.
    if (!is_utf8_continuation(text[at + i])) return 0;
  }
  return length;
}

bool is_valid_utf8(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    // ASCII bytes skip the call, which keeps mostly-ASCII text cheap.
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
    // A lead byte of 0xF0 or above starts a four-byte sequence, which becomes two UTF-16 units.
    // Continuation bytes add nothing.
    if (!is_utf8_continuation(c)) units += static_cast<unsigned char>(c) >= 0xF0 ? 2 : 1;
  }
  return units;
}

std::size_t utf8_next(std::string_view text, std::size_t at) {
  // Stepping over the byte at `at` first keeps the lead byte itself from ending the walk.
  ++at;
  while (at < text.size() && is_utf8_continuation(text[at])) ++at;
  return at;
}

std::size_t utf8_advance(std::string_view text, std::size_t at, std::size_t characters) {
  for (; characters > 0; --characters) {
    // When the text runs out before `characters` steps are taken, the result is clamped to its
    // end.
    if (at >= text.size()) return text.size();
    at = utf8_next(text, at);
  }
  return at;
}

std::size_t utf8_previous(std::string_view text, std::size_t at) {
  do {
    // Decrementing before the test needs at > 0. With at == 0, the size_t would wrap.
    --at;
  } while (at > 0 && is_utf8_continuation(text[at]));
  return at;
}

void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    // Because code is at most 0x10FFFF, code >> 18 is at most 4, so the lead byte stays at or
    // below 0xF4.
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

void Utf16ToUtf8::add(std::uint32_t unit) {
  const bool high = unit >= 0xD800 && unit <= 0xDBFF;
  const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
  if (pending_high_ != 0 && low) {
    // For 0xD83E then 0xDD5B: (0x3E << 10) + 0x15B = 0xF95B, and adding 0x10000 gives U+1F95B.
    append_utf8(out_, 0x10000 + ((pending_high_ - 0xD800) << 10) + (unit - 0xDC00));
    pending_high_ = 0;
    return;
  }
  // A high surrogate still pending here was not followed by a low one, so it becomes U+FFFD before
  // this unit is handled.
  finish();
  if (high) {
    pending_high_ = unit;
  } else {
    // A low surrogate without a high one before it becomes U+FFFD.
    append_utf8(out_, low ? 0xFFFD : unit);
  }
}

void Utf16ToUtf8::finish() {
  // 0 can stand for "nothing pending" because 0 is never a high surrogate.
  if (pending_high_ != 0) append_utf8(out_, 0xFFFD);
  pending_high_ = 0;
}

}  // namespace tarivo
