// UTF-8 in one place: how long a sequence is, whether it is well-formed, the walk over a text by
// characters, and the making of UTF-8 from code points and from UTF-16. Every part of Tarivo that
// steps over UTF-8 bytes or makes them does it with these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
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

// Whether every byte of a text is below 0x80, and whether it holds one of 'A'..'Z': what tells a
// text that the Unicode rules for case and matching can pass it by. Reads eight bytes at a time.
//   ascii_traits("Café") == AsciiTraits{false, true}
struct AsciiTraits {
  bool ascii = true;
  bool has_ascii_capital = false;

  friend bool operator==(const AsciiTraits&, const AsciiTraits&) = default;
};
AsciiTraits ascii_traits(std::string_view text);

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

// Returns `c` with the ASCII capitals A to Z lowered and every other byte or code unit as it is,
// so that lowering UTF-8 byte by byte (or UTF-16 unit by unit) leaves every other character whole.
//   ascii_lower('Q') == 'q';   ascii_lower(u'\u00C9') == u'\u00C9'
template <typename Char>
constexpr Char ascii_lower(Char c) {
  return c >= Char{'A'} && c <= Char{'Z'} ? static_cast<Char>(c - Char{'A'} + Char{'a'}) : c;
}

// Appends the UTF-8 encoding of the code point `code` (at most U+10FFFF) to `out`.
//   append_utf8(out, 0x20AC) appends "\xE2\x82\xAC"
void append_utf8(std::string& out, std::uint32_t code);

// Appends UTF-16 code units to a UTF-8 text one at a time, as a file format hands them over: a
// surrogate pair becomes its one character, and a surrogate without its other half U+FFFD.
//   std::string out; Utf16ToUtf8 units(out);
//   units.add(0xD83E); units.add(0xDD5B); units.add(0xDC00); units.finish();
//   // out == "\U0001F95B\uFFFD"
class Utf16ToUtf8 {
 public:
  explicit Utf16ToUtf8(std::string& out) : out_(out) {}

  // Appends the character of `unit`; a high surrogate waits for the unit after it.
  void add(std::uint32_t unit);
  // Ends a run of units: a high surrogate still waiting becomes U+FFFD. Call it before appending
  // anything else to the text, and at its end.
  void finish();

 private:
  std::string& out_;
  std::uint32_t pending_high_ = 0;  // a high surrogate waiting for its low half, or 0
};

}  // namespace tarivo
