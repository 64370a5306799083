#include "core/spreadsheet/xlsx/xml_scanner.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/spreadsheet/xlsx/xml_space.h"
#include "core/utf8.h"

namespace tarivo::xlsx {

namespace {

// Bytes read from the part at a time, and the fewest worth a call.
constexpr std::size_t CHUNK_BYTES = 64 * 1024;
constexpr std::size_t MIN_READ_BYTES = 16 * 1024;
// The longest tag, text run, comment or instruction scanned in one piece. Real ones are below
// 230 KB (a cell holds 32,767 characters, at most 7 bytes each as an _xHHHH_ escape); a longer
// one goes to expat, which streams it, so the buffer never grows with a hostile part beyond a few
// times the longest cell.
constexpr std::size_t MAX_TOKEN_BYTES = 1 << 20;

// Thrown inside the scanner when the part needs expat; never leaves scan_xml.
struct Handover {};

[[noreturn]] void hand_over() { throw Handover{}; }

// The ASCII bytes that may start a name, and those that may follow; names with others go to
// expat. Tables, since every tag's names are read byte by byte.
constexpr std::array<bool, 256> NAME_START = [] {
  std::array<bool, 256> start{};
  for (int c = 'a'; c <= 'z'; ++c) start[c] = true;
  for (int c = 'A'; c <= 'Z'; ++c) start[c] = true;
  start['_'] = start[':'] = true;
  return start;
}();

constexpr std::array<bool, 256> NAME_CHAR = [] {
  std::array<bool, 256> name = NAME_START;
  for (int c = '0'; c <= '9'; ++c) name[c] = true;
  name['-'] = name['.'] = true;
  return name;
}();

bool is_name_start(char c) { return NAME_START[static_cast<unsigned char>(c)]; }

bool is_name_char(char c) { return NAME_CHAR[static_cast<unsigned char>(c)]; }

// Whether the code point may appear in an XML 1.0 document.
bool is_xml_char(std::uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The length of the well-formed UTF-8 sequence of an XML character at `s` (which holds `n` bytes,
// the first at least 0x80), or 0.
std::size_t xml_char_sequence(const unsigned char* s, std::size_t n) {
  const std::size_t length =
      utf8_sequence(std::string_view(reinterpret_cast<const char*>(s), n), 0);
  // U+FFFE and U+FFFF are valid UTF-8 but no XML characters.
  if (length == 3 && s[0] == 0xEF && s[1] == 0xBF && s[2] >= 0xBE) return 0;
  return length;
}

// The name without its namespace prefix, as local_name() gives it; looked for from the end, by
// hand, since most names are a letter or two and this runs twice for every element.
std::string_view without_prefix(std::string_view name) {
  std::size_t start = name.size();
  while (start > 0 && name[start - 1] != ':') --start;
  return name.substr(start);
}

// Bytes that end the quick run over character data or an attribute value: markup, references,
// line ends that XML rewrites, brackets that may close "]]>", quotes, control characters and
// every byte of a multi-byte character.
constexpr std::array<bool, 256> SPECIAL = [] {
  std::array<bool, 256> special{};
  for (int c = 0; c < 0x20; ++c) special[c] = true;
  for (int c = 0x80; c < 0x100; ++c) special[c] = true;
  for (char c : {'<', '&', ']', '"', '\''}) special[static_cast<unsigned char>(c)] = true;
  return special;
}();

#if defined(__SSE2__)
// The bits of the sixteen bytes at `bytes` that are special as SPECIAL marks them: read as signed,
// below 0x20 (control characters, and every byte of a multi-byte character), or one of the five
// marks.
inline unsigned special_mask(const unsigned char* bytes) {
  const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const auto is = [&](char mark) { return _mm_cmpeq_epi8(chunk, _mm_set1_epi8(mark)); };
  const __m128i control = _mm_cmplt_epi8(chunk, _mm_set1_epi8(0x20));
  const __m128i markup = _mm_or_si128(is('<'), is('&'));
  const __m128i quotes = _mm_or_si128(is('"'), is('\''));
  const __m128i special =
      _mm_or_si128(_mm_or_si128(control, markup), _mm_or_si128(quotes, is(']')));
  return static_cast<unsigned>(_mm_movemask_epi8(special));
}
#endif

// The first byte at or after `from` and before `to` that SPECIAL marks, or `to`; `room` bytes
// from `bytes` may be read, `to` among them. Sixteen bytes at a time where the processor has SSE2
// (every x86-64 does), and the short runs of most values in one look when the buffer has the room.
std::size_t next_special(const unsigned char* bytes, std::size_t from, std::size_t to,
                         std::size_t room) {
  std::size_t i = from;
#if defined(__SSE2__)
  for (; i < to && i + 16 <= room; i += 16) {
    unsigned mask = special_mask(bytes + i);
    if (to - i < 16) mask &= (1u << (to - i)) - 1;
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
#endif
  while (i < to && !SPECIAL[bytes[i]]) ++i;
  return std::min(i, to);
}

// Whether the bytes at `bytes` begin with `name`; short names, as most are, without a call.
bool same_bytes(const char* bytes, std::string_view name) {
  if (name.size() > 8) return std::memcmp(bytes, name.data(), name.size()) == 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (bytes[i] != name[i]) return false;
  }
  return true;
}

// The offset of the first `c` among the `n` bytes at `bytes`, or `n`; `room` bytes may be read.
// Most searches end within a few bytes (a value's closing quote, a tag's '>'), so the first sixteen
// are looked at directly before the library's memchr takes over.
std::size_t find_byte(const char* bytes, char c, std::size_t n, std::size_t room) {
#if defined(__SSE2__)
  if (n > 0 && room >= 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    unsigned mask =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(c))));
    if (n < 16) mask &= (1u << n) - 1;
    if (mask != 0) return static_cast<std::size_t>(__builtin_ctz(mask));
    if (n <= 16) return n;
    const void* found = std::memchr(bytes + 16, c, n - 16);
    return found == nullptr ? n : static_cast<std::size_t>(static_cast<const char*>(found) - bytes);
  }
#endif
  const void* found = std::memchr(bytes, c, n);
  return found == nullptr ? n : static_cast<std::size_t>(static_cast<const char*>(found) - bytes);
}

// Whether the `n` bytes at `bytes` hold no single quote and an even number of double quotes;
// `room` bytes may be read.
bool quotes_pair_simply(const char* bytes, std::size_t n, std::size_t room) {
  std::size_t i = 0;
  unsigned doubles = 0;
#if defined(__SSE2__)
  for (; i < n && i + 16 <= room; i += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    unsigned single =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('\''))));
    unsigned twice =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('"'))));
    if (n - i < 16) {
      single &= (1u << (n - i)) - 1;
      twice &= (1u << (n - i)) - 1;
    }
    if (single != 0) return false;
    // Only the count's parity matters, which folding the bits gives without a popcount.
    twice ^= twice >> 8;
    twice ^= twice >> 4;
    twice ^= twice >> 2;
    twice ^= twice >> 1;
    doubles += twice & 1;
  }
#endif
  for (; i < n; ++i) {
    if (bytes[i] == '\'') return false;
    doubles += bytes[i] == '"';
  }
  return doubles % 2 == 0;
}

// Whether two of `names` are equal; reorders them. A tag of a few attributes compares each pair;
// a longer one is sorted, so that a hostile tag of many thousands costs n log n comparisons rather
// than n squared (and no crafted set of names can make it worse, as colliding hashes could).
bool has_repeated_name(std::vector<std::string_view>& names) {
  constexpr std::size_t PAIRWISE_AT_MOST = 8;
  if (names.size() <= PAIRWISE_AT_MOST) {
    for (std::size_t a = 1; a < names.size(); ++a) {
      for (std::size_t b = 0; b < a; ++b) {
        if (names[a] == names[b]) return true;
      }
    }
    return false;
  }
  std::sort(names.begin(), names.end());
  return std::adjacent_find(names.begin(), names.end()) != names.end();
}

class Scanner {
 public:
  Scanner(const ReadBytes& read, std::vector<char>& buffer, XmlHandler& handler)
      : read_(read), buffer_(buffer), handler_(handler) {
    if (buffer_.size() < CHUNK_BYTES) buffer_.resize(CHUNK_BYTES);
  }

  void scan() {
    prolog();
    element_content();
    epilog();
  }

 private:
  // ----- The buffer: bytes [pos_, end_) are read and not yet scanned. -----

  std::size_t available() const { return end_ - pos_; }
  // The bytes from pos_ that may be read, scanned or not: the vectorised searches look past what
  // they search, never past the buffer.
  std::size_t room() const { return buffer_.size() - pos_; }
  const char* at(std::size_t offset) const { return buffer_.data() + pos_ + offset; }

  // Reads more of the part; false at its end.
  bool fill() {
    if (eof_) return false;
    if (available() > MAX_TOKEN_BYTES) hand_over();
    if (pos_ > 0) {
      std::memmove(buffer_.data(), buffer_.data() + pos_, available());
      end_ -= pos_;
      pos_ = 0;
    }
    // The buffer grows only for a token longer than most of it.
    if (buffer_.size() - end_ < MIN_READ_BYTES) buffer_.resize(end_ + CHUNK_BYTES);
    const std::size_t got = read_(buffer_.data() + end_, buffer_.size() - end_);
    if (got == 0) {
      eof_ = true;
      return false;
    }
    end_ += got;
    return true;
  }

  // Makes `n` bytes available, or fails to at the end of the part.
  bool ensure(std::size_t n) {
    while (available() < n) {
      if (!fill()) return false;
    }
    return true;
  }

  // The offset from pos_ of the first `c` at or after `from`; hands over at the end of the part.
  std::size_t find(char c, std::size_t from) {
    for (;;) {
      if (from < available()) {
        const std::size_t found = find_byte(at(from), c, available() - from, room() - from);
        if (found < available() - from) return from + found;
      }
      from = available();
      if (!fill()) hand_over();
    }
  }

  // The offset of the first byte of `terminator` at or after `from`.
  std::size_t find(std::string_view terminator, std::size_t from) {
    for (;;) {
      const std::size_t first = find(terminator[0], from);
      if (!ensure(first + terminator.size())) hand_over();
      if (std::memcmp(at(first), terminator.data(), terminator.size()) == 0) return first;
      from = first + 1;
    }
  }

  // ----- The document's structure. -----

  void prolog() {
    if (ensure(3) && std::memcmp(at(0), "\xEF\xBB\xBF", 3) == 0) pos_ += 3;
    if (ensure(6) && std::memcmp(at(0), "<?xml", 5) == 0 && is_xml_space(*at(5))) xml_declaration();
    misc();
    if (!ensure(2) || *at(0) != '<' || !is_name_start(*at(1))) hand_over();
  }

  void epilog() {
    misc();
    if (available() > 0 || fill()) hand_over();
  }

  // Whitespace, comments and processing instructions, outside the root element.
  void misc() {
    for (;;) {
      while ((available() > 0 || fill()) && is_xml_space(*at(0))) ++pos_;
      if (!ensure(2) || *at(0) != '<') return;
      if (*at(1) == '?') {
        processing_instruction();
      } else if (*at(1) == '!') {
        comment();
      } else {
        return;
      }
    }
  }

  // Everything from the root's start tag to its end tag.
  void element_content() {
    do {
      if (!ensure(1)) hand_over();
      if (*at(0) != '<') {
        text();
        continue;
      }
      if (!ensure(2)) hand_over();
      switch (*at(1)) {
        case '/':
          end_tag();
          break;
        case '?':
          processing_instruction();
          break;
        case '!':
          comment();
          break;
        default:
          start_tag();
      }
    } while (!open_.empty());
  }

  // <?xml version="1.0" encoding="UTF-8" standalone="yes"?> at the very start; any other
  // encoding goes to expat, which knows how to convert it.
  void xml_declaration() {
    const std::size_t end = find("?>", 5);
    std::string_view rest(at(5), end - 5);
    std::string_view value;
    auto pseudo_attribute = [&](std::string_view name) {
      std::size_t i = 0;
      while (i < rest.size() && is_xml_space(rest[i])) ++i;
      if (i == 0 || rest.substr(i, name.size()) != name) return false;
      i += name.size();
      while (i < rest.size() && is_xml_space(rest[i])) ++i;
      if (i >= rest.size() || rest[i] != '=') hand_over();
      ++i;
      while (i < rest.size() && is_xml_space(rest[i])) ++i;
      if (i >= rest.size() || (rest[i] != '"' && rest[i] != '\'')) hand_over();
      const std::size_t close = rest.find(rest[i], i + 1);
      if (close == std::string_view::npos) hand_over();
      value = rest.substr(i + 1, close - i - 1);
      rest.remove_prefix(close + 1);
      return true;
    };
    if (!pseudo_attribute("version") || value != "1.0") hand_over();
    if (pseudo_attribute("encoding")) {
      if (value.size() != 5 || (value[0] | 0x20) != 'u' || (value[1] | 0x20) != 't' ||
          (value[2] | 0x20) != 'f' || value[3] != '-' || value[4] != '8') {
        hand_over();
      }
    }
    if (pseudo_attribute("standalone") && value != "yes" && value != "no") hand_over();
    for (char c : rest) {
      if (!is_xml_space(c)) hand_over();
    }
    pos_ += end + 2;
  }

  // <?target data?>; the target "xml" in any case is reserved.
  void processing_instruction() {
    std::size_t i = 2;
    if (!ensure(i + 1) || !is_name_start(*at(i))) hand_over();
    while (ensure(i + 1) && is_name_char(*at(i))) ++i;
    if (i - 2 == 3 && (*at(2) | 0x20) == 'x' && (*at(3) | 0x20) == 'm' && (*at(4) | 0x20) == 'l') {
      hand_over();
    }
    const std::size_t end = find("?>", i);
    if (end > i && !is_xml_space(*at(i))) hand_over();
    check_characters(i, end);
    pos_ += end + 2;
  }

  // <!-- comment -->; "--" may not appear inside. Other declarations (a document type, CDATA)
  // go to expat.
  void comment() {
    if (!ensure(4) || std::memcmp(at(0), "<!--", 4) != 0) hand_over();
    const std::size_t end = find("--", 4);
    if (!ensure(end + 3) || *at(end + 2) != '>') hand_over();
    check_characters(4, end);
    pos_ += end + 3;
  }

  // Checks that bytes [from, to) are XML characters in UTF-8.
  void check_characters(std::size_t from, std::size_t to) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(at(0));
    for (std::size_t i = from; i < to;) {
      const unsigned char c = bytes[i];
      if (c < 0x80) {
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') hand_over();
        ++i;
      } else {
        const std::size_t length = xml_char_sequence(bytes + i, to - i);
        if (length == 0) hand_over();
        i += length;
      }
    }
  }

  // A name at `*i`, which it moves past; hands over when there is none.
  std::string_view name(std::size_t* i, std::size_t end) {
    const std::size_t start = *i;
    if (start >= end || !is_name_start(*at(start))) hand_over();
    while (*i < end && is_name_char(*at(*i))) ++(*i);
    return std::string_view(at(start), *i - start);
  }

  // The offset of the '>' that ends the tag starting at pos_, past quoted attribute values.
  std::size_t tag_end() {
    // The first '>' ends the tag unless it lies inside a value. With double quotes alone, it lies
    // outside exactly when an even number of them come before it.
    const std::size_t first = find('>', 1);
    if (quotes_pair_simply(at(0), first, room())) return first;
    char quote = 0;
    for (std::size_t i = 1;; ++i) {
      if (i >= available() && !fill()) hand_over();
      const char c = *at(i);
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        return i;
      }
    }
  }

  void start_tag() {
    const std::size_t end = tag_end();
    std::size_t i = 1;
    const std::string_view element = name(&i, end);
    const std::size_t element_end = i;
    bool empty = *at(end - 1) == '/' && end - 1 >= i;
    const std::size_t last = empty ? end - 1 : end;

    attributes_text_.clear();
    attribute_names_.clear();
    attribute_places_.clear();
    while (i < last) {
      const std::size_t space = i;
      while (i < last && is_xml_space(*at(i))) ++i;
      if (i == last) break;
      if (i == space) hand_over();  // attributes are separated by whitespace
      const std::size_t name_start = i;
      const std::string_view attribute = name(&i, last);
      const std::size_t name_end = i;
      while (i < last && is_xml_space(*at(i))) ++i;
      if (i >= last || *at(i) != '=') hand_over();
      ++i;
      while (i < last && is_xml_space(*at(i))) ++i;
      if (i >= last || (*at(i) != '"' && *at(i) != '\'')) hand_over();
      const char quote = *at(i);
      ++i;
      const std::size_t close = i + find_byte(at(i), quote, last - i, room() - i);
      if (close == last) hand_over();
      attribute_names_.push_back(attribute);
      AttributePlace place{
          .name = name_start, .name_end = name_end, .value = i, .value_end = close};
      // A value with a reference or anything else to rewrite is decoded into attributes_text_.
      const std::size_t special =
          next_special(reinterpret_cast<const unsigned char*>(at(0)), i, close, room());
      if (special < close) {
        place.decoded = attributes_text_.size();
        attributes_text_.append(at(i), special - i);
        decode(special, close, true, attributes_text_);
        attributes_text_ += '\0';
      }
      attribute_places_.push_back(place);
      i = close + 1;
    }
    if (open_.size() >= static_cast<std::size_t>(MAX_XML_DEPTH)) hand_over();
    if (has_repeated_name(attribute_names_)) hand_over();  // expat names the fault

    // The tag is read and will not be handed over: the element's name, the attributes' names and
    // the values without references are passed in place, as expat passes them, each ended by a NUL
    // written over the byte after it (a space, '=', a quote, '/' or '>'). The part is read again
    // from its beginning if it ever goes to expat, so nothing needs these bytes again.
    char* tag = buffer_.data() + pos_;
    tag[element_end] = '\0';
    attributes_.clear();
    for (const AttributePlace& place : attribute_places_) {
      tag[place.name_end] = '\0';
      attributes_.push_back(tag + place.name);
      if (place.decoded == AttributePlace::IN_PLACE) {
        tag[place.value_end] = '\0';
        attributes_.push_back(tag + place.value);
      } else {
        attributes_.push_back(attributes_text_.data() + place.decoded);
      }
    }
    attributes_.push_back(nullptr);
    const std::string_view local = without_prefix(element);
    pos_ += end + 1;
    if (empty) {
      handler_.on_start(local, attributes_.data());
      handler_.on_end(local);
      return;
    }
    open_.push_back(names_.size());
    names_.append(element);
    handler_.on_start(local, attributes_.data());
  }

  void end_tag() {
    if (open_.empty()) hand_over();
    const std::string_view open = std::string_view(names_).substr(open_.back());
    // Nearly always the tag is exactly "</" name ">", which needs no search.
    std::size_t end = 2 + open.size();
    if (!(ensure(end + 1) && *at(end) == '>' && same_bytes(at(2), open))) {
      end = find('>', 2);
      std::size_t i = 2;
      const std::string_view element = name(&i, end);
      while (i < end && is_xml_space(*at(i))) ++i;
      if (i != end || open != element) hand_over();
    }
    pos_ += end + 1;
    // The local name is read from names_, which is cut back once the handler has it.
    handler_.on_end(without_prefix(open));
    names_.resize(open_.back());
    open_.pop_back();
  }

  // Character data up to the next '<'.
  void text() {
    const std::size_t end = find('<', 0);
    // Text without references, line ends or anything else to check (most of it) is passed as it
    // stands in the buffer; the rest is decoded even when the handler does not want it, since
    // malformed text must reach expat.
    const auto* bytes = reinterpret_cast<const unsigned char*>(at(0));
    std::string_view decoded(at(0), end);
    const std::size_t special = next_special(bytes, 0, end, room());
    if (special < end) {
      text_.assign(at(0), special);
      decode(special, end, false, text_);
      decoded = text_;
    }
    if (handler_.wants_text()) handler_.on_text(decoded);
    pos_ += end;
  }

  // Appends the bytes [from, to) to `out` with references replaced, as expat delivers them:
  // character data has its line ends made "\n"; an attribute value has each whitespace character
  // made a space.
  void decode(std::size_t from, std::size_t to, bool attribute, std::string& out) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(at(0));
    std::size_t i = from;
    while (i < to) {
      const std::size_t run = next_special(bytes, i, to, room());
      out.append(at(i), run - i);
      i = run;
      if (i >= to) break;
      const unsigned char c = bytes[i];
      if (c == '&') {
        i = reference(i, to, out);
      } else if (c >= 0x80) {
        const std::size_t length = xml_char_sequence(bytes + i, to - i);
        if (length == 0) hand_over();
        out.append(at(i), length);
        i += length;
      } else if (c == '\t' || c == '\n') {
        out += attribute ? ' ' : static_cast<char>(c);
        ++i;
      } else if (c == '\r') {
        if (attribute) hand_over();
        out += '\n';
        ++i;
        if (i < to && bytes[i] == '\n') ++i;
      } else if (c == ']') {
        if (!attribute && i + 2 < to && bytes[i + 1] == ']' && bytes[i + 2] == '>') hand_over();
        out += ']';
        ++i;
      } else if (c == '"' || c == '\'') {
        out += static_cast<char>(c);
        ++i;
      } else {
        hand_over();  // '<' in a value, or a control character
      }
    }
    // "]]>" split by the end of the text cannot happen: text ends at '<'.
  }

  // Decodes the reference at `i` into `out` and returns the offset past it.
  std::size_t reference(std::size_t i, std::size_t to, std::string& out) {
    const std::string_view rest(at(i + 1), to - i - 1);
    const std::size_t semicolon = rest.find(';');
    if (semicolon == std::string_view::npos) hand_over();
    const std::string_view name = rest.substr(0, semicolon);
    if (name == "amp") {
      out += '&';
    } else if (name == "lt") {
      out += '<';
    } else if (name == "gt") {
      out += '>';
    } else if (name == "quot") {
      out += '"';
    } else if (name == "apos") {
      out += '\'';
    } else if (name.size() >= 2 && name[0] == '#') {
      const bool hex = name[1] == 'x';
      const std::string_view digits = name.substr(hex ? 2 : 1);
      if (digits.empty()) hand_over();
      std::uint32_t code = 0;
      for (char d : digits) {
        std::uint32_t value;
        if (d >= '0' && d <= '9') {
          value = static_cast<std::uint32_t>(d - '0');
        } else if (hex && (d | 0x20) >= 'a' && (d | 0x20) <= 'f') {
          value = static_cast<std::uint32_t>((d | 0x20) - 'a' + 10);
        } else {
          hand_over();
        }
        code = code * (hex ? 16 : 10) + value;
        if (code > 0x10FFFF) hand_over();
      }
      if (!is_xml_char(code)) hand_over();
      append_utf8(out, code);
    } else {
      hand_over();  // an entity that no document type declares
    }
    return i + 1 + semicolon + 1;
  }

  const ReadBytes& read_;
  std::vector<char>& buffer_;
  XmlHandler& handler_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  // The open elements' full names back to back, the root first, and where each begins.
  std::string names_;
  std::vector<std::size_t> open_;
  // Where a tag's attribute names and values are, from pos_, while the tag is read; a value that
  // needed decoding is at `decoded` in attributes_text_ (each followed by a NUL).
  struct AttributePlace {
    static constexpr std::size_t IN_PLACE = SIZE_MAX;
    std::size_t name;
    std::size_t name_end;
    std::size_t value;
    std::size_t value_end;
    std::size_t decoded = IN_PLACE;
  };
  std::vector<AttributePlace> attribute_places_;
  std::string attributes_text_;
  // The names of the tag's attributes as written, pointing into the buffer, which does not move
  // while one tag is scanned.
  std::vector<std::string_view> attribute_names_;
  std::vector<const char*> attributes_;
  std::string text_;
};

}  // namespace

bool scan_xml(const ReadBytes& read, std::vector<char>& buffer, XmlHandler& handler) {
  try {
    Scanner(read, buffer, handler).scan();
    return true;
  } catch (const Handover&) {
    return false;
  }
}

}  // namespace tarivo::xlsx
