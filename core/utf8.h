// UTF-8 in one place: how long a sequence is, whether it is well-formed, and the walk over a text
// by characters. Every part of Tarivo that steps over UTF-8 bytes does it with these.
#pragma once

#include <cstddef>
#include <string_view>

namespace tarivo {

// Returns whether `byte` is a continuation byte (10xxxxxx), one that never starts a character.
//   is_utf8_continuation('\x80') == true;   is_utf8_continuation('a') == false
constexpr bool is_utf8_continuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Returns the length of the sequence that `lead` starts in well-formed UTF-8: 1 for ASCII, 2 for
// 0xC2..0xDF, 3 for 0xE0..0xEF, 4 for 0xF0..0xF4; 0 for a byte that starts none (a continuation
// byte, 0xC0, 0xC1 and 0xF5..0xFF). The bytes after it are not looked at: utf8_sequence does that.
//   utf8_sequence_length('\xE2') == 3;   utf8_sequence_length('\xC0') == 0
constexpr std::size_t utf8_sequence_length(char lead) {
  const auto byte = static_cast<unsigned char>(lead);
  if (byte < 0x80) return 1;
  if (byte >= 0xC2 && byte <= 0xDF) return 2;
  if (byte >= 0xE0 && byte <= 0xEF) return 3;
  if (byte >= 0xF0 && byte <= 0xF4) return 4;
  return 0;
}

// Returns the length of the well-formed UTF-8 sequence at text[at] (`at` inside `text`), or 0 when
// the bytes there are none: a stray continuation byte, an overlong form, a surrogate
// (U+D800..U+DFFF), a value beyond U+10FFFF, or a sequence cut short by the end of `text`.
// Noncharacters such as U+FFFE are well-formed; a caller that refuses them (XML) checks them
// itself.
//   utf8_sequence("\xE2\x82\xAC", 0) == 3;   utf8_sequence("\xC0\x80", 0) == 0
//   utf8_sequence("a", 0) == 1
std::size_t utf8_sequence(std::string_view text, std::size_t at);

// Returns whether `text` is well-formed UTF-8: well-formed sequences (utf8_sequence) end to end.
//   is_valid_utf8("crème") == true;   is_valid_utf8("\xC3") == false
bool is_valid_utf8(std::string_view text);

// Returns the number of characters (code points) in valid UTF-8 `text`: its bytes that are not
// continuation bytes. In ill-formed text each byte that is not a continuation byte counts as one.
//   utf8_length("०४०१") == 4
std::size_t utf8_length(std::string_view text);

// Returns the number of UTF-16 code units that valid UTF-8 `text` becomes: two for each character
// of four bytes (beyond U+FFFF, a surrogate pair in UTF-16), one for every other character.
//   utf16_length("a\U0001F95B") == 3
std::size_t utf16_length(std::string_view text);

// Returns the offset just past the character that starts at text[at] (`at` inside `text`): the
// next byte after `at` that is not a continuation byte, or text.size().
//   utf8_next("é!", 0) == 2
std::size_t utf8_next(std::string_view text, std::size_t at);

// Returns the offset `characters` characters after `at` (a character start), or text.size() when
// fewer characters follow.
//   utf8_advance("०४०१", 0, 2) == 6;   utf8_advance("ab", 0, 5) == 2
std::size_t utf8_advance(std::string_view text, std::size_t at, std::size_t characters);

// Returns where the character that ends at `at` (0 < at <= text.size()) starts: the nearest byte
// before `at` that is not a continuation byte, or 0.
//   utf8_previous("aé", 3) == 1
std::size_t utf8_previous(std::string_view text, std::size_t at);

}  // namespace tarivo
