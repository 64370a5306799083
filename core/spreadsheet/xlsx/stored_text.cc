#include "core/spreadsheet/xlsx/stored_text.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "core/utf8.h"

namespace tarivo::xlsx {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of an escape "_xHHHH_" starting at text[at], or -1.
int escape_at(std::string_view text, std::size_t at) {
  if (at + 7 > text.size() || text[at + 1] != 'x' || text[at + 6] != '_') return -1;
  int unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    int digit = hex_value(text[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

// The bytes that store_text cannot copy as they are.
constexpr std::array<bool, 256> NEEDS_CARE = [] {
  std::array<bool, 256> care{};
  for (int c = 0; c < 0x20; ++c) care[c] = c != '\t' && c != '\n';
  for (int c = 0x80; c < 0x100; ++c) care[c] = true;
  care['&'] = care['<'] = care['>'] = care['_'] = true;
  return care;
}();

// True when none of the 8 bytes at `bytes` needs care, tested all at once: a byte at or above
// 0x80, one below 0x20 (tab and line feed included, which the byte loop then lets through) and
// the four markup bytes. Most text is plain, and this is what keeps escaping it cheap.
bool is_plain_word(const char* bytes) {
  constexpr std::uint64_t ONES = 0x0101010101010101;
  constexpr std::uint64_t HIGH = 0x8080808080808080;
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  // The high bit of each byte that is zero; a borrow can flag the byte after one, never a word
  // without one.
  const auto zero_bytes = [](std::uint64_t x) { return (x - ONES) & ~x & HIGH; };
  const std::uint64_t below_space = (word - ONES * 0x20) & ~word & HIGH;
  return ((word & HIGH) | below_space | zero_bytes(word ^ (ONES * '&')) |
          zero_bytes(word ^ (ONES * '<')) | zero_bytes(word ^ (ONES * '>')) |
          zero_bytes(word ^ (ONES * '_'))) == 0;
}

// Walks `text` once for both append_stored_text and stored_text_size: `sink.append` receives the
// stored form piece by piece and `sink.count` the UTF-16 units of the text read back. Runs of
// plain bytes, nearly all of a catalogue's text, go to the sink whole.
template <typename Sink>
void store_text(std::string_view text, Sink& sink) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t plain = at;
    while (plain + 8 <= text.size() && is_plain_word(text.data() + plain)) plain += 8;
    while (plain < text.size() && !NEEDS_CARE[static_cast<unsigned char>(text[plain])]) ++plain;
    if (plain > at) {
      sink.append(text.substr(at, plain - at));
      sink.count(plain - at);
      at = plain;
      if (at == text.size()) return;
    }
    const char c = text[at];
    if (static_cast<unsigned char>(c) < 0x80) {
      if (c == '&') {
        sink.append("&amp;");
      } else if (c == '<') {
        sink.append("&lt;");
      } else if (c == '>') {
        sink.append("&gt;");
      } else if (c == '_') {
        sink.append(escape_at(text, at) >= 0 ? "_x005F_" : "_");
      } else {
        const char escape[] = {'_', 'x', '0', '0', HEX[c >> 4], HEX[c & 0xF], '_'};
        sink.append(std::string_view(escape, sizeof escape));
      }
      sink.count(1);
      ++at;
      continue;
    }
    const std::size_t length = utf8_sequence(text, at);
    const std::string_view sequence = text.substr(at, length);
    if (length == 0) {
      sink.append("\xEF\xBF\xBD");
    } else if (sequence == "\xEF\xBF\xBE") {
      sink.append("_xFFFE_");
    } else if (sequence == "\xEF\xBF\xBF") {
      sink.append("_xFFFF_");
    } else {
      sink.append(sequence);
    }
    sink.count(length == 4 ? 2 : 1);
    at += length == 0 ? 1 : length;
  }
}

}  // namespace

void decode_escapes(std::string& text) {
  std::size_t at = text.find("_x");
  if (at == std::string::npos) return;
  std::string out(text, 0, at);
  // The escapes are UTF-16 code units, so a character beyond U+FFFF takes two in a row.
  Utf16ToUtf8 units(out);
  while (at < text.size()) {
    const int unit = text[at] == '_' ? escape_at(text, at) : -1;
    if (unit < 0) {
      units.finish();
      out += text[at++];
      continue;
    }
    at += 7;
    units.add(static_cast<std::uint32_t>(unit));
  }
  units.finish();
  text = std::move(out);
}

void append_stored_text(std::string& out, std::string_view text) {
  struct Appender {
    std::string& out;
    void append(std::string_view piece) { out.append(piece); }
    void count(std::size_t) {}
  } sink{out};
  store_text(text, sink);
}

StoredTextSize stored_text_size(std::string_view text) {
  struct Measurer {
    StoredTextSize size;
    void append(std::string_view piece) { size.bytes += piece.size(); }
    void count(std::size_t units) { size.units += units; }
  } sink;
  store_text(text, sink);
  return sink.size;
}

}  // namespace tarivo::xlsx
