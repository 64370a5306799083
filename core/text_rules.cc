#include "core/text_rules.h"

#include <unicode/stringoptions.h>
#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/utf8.h"

namespace tarivo {
namespace {

// Most catalogue text is plain ASCII, and these rules run on every cell of a large workbook, so
// ASCII bytes are classified here and ICU is asked only about the other characters.
bool is_ascii_space(unsigned char byte) { return byte == ' ' || (byte >= '\t' && byte <= '\r'); }

bool is_ascii_digit(unsigned char byte) { return byte >= '0' && byte <= '9'; }

// Decodes the character at `text[*at]` and advances `*at` past it; an ill-formed byte sequence
// yields a negative value and advances by at least one byte.
UChar32 next_character(std::string_view text, std::size_t* at) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  auto index = static_cast<std::int32_t>(*at);
  UChar32 character;
  U8_NEXT(bytes, index, length, character);
  *at = static_cast<std::size_t>(index);
  return character;
}

bool is_space_at(std::string_view text, std::size_t at, std::size_t* next) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte < 0x80) {
    *next = at + 1;
    return is_ascii_space(byte);
  }
  const UChar32 character = next_character(text, &at);
  *next = at;
  return character >= 0 && is_unicode_space(static_cast<char32_t>(character));
}

bool is_digit_at(std::string_view text, std::size_t at, std::size_t* next) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte < 0x80) {
    *next = at + 1;
    return is_ascii_digit(byte);
  }
  const UChar32 character = next_character(text, &at);
  *next = at;
  return character >= 0 && u_charType(character) == U_DECIMAL_DIGIT_NUMBER;
}

std::string normalize(std::string_view text) {
  std::string normalized;
  normalized.reserve(text.size());
  bool pending_space = false;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t next;
    if (is_space_at(text, at, &next)) {
      pending_space = !normalized.empty();
    } else {
      if (pending_space) normalized += ' ';
      pending_space = false;
      normalized.append(text.data() + at, next - at);
    }
    at = next;
  }
  return normalized;
}

// Whether `text` is already normalised plain ASCII, so that it can be returned as it is.
bool is_normalized_ascii(std::string_view text) {
  if (text.empty()) return true;
  if (text.front() == ' ' || text.back() == ' ') return false;
  unsigned char previous = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 || (byte >= '\t' && byte <= '\r')) return false;
    if (byte == ' ' && previous == ' ') return false;
    previous = byte;
  }
  return true;
}

struct CaseMapCloser {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};
using CaseMapPointer = std::unique_ptr<UCaseMap, CaseMapCloser>;

// The root locale ("") gives the language-neutral full mappings, whatever the process locale.
CaseMapPointer open_case_map(std::uint32_t options) {
  UErrorCode status = U_ZERO_ERROR;
  CaseMapPointer map(ucasemap_open("", options, &status));
  if (U_FAILURE(status))
    throw Error(std::string("Unicode case mapping is unavailable: ") + u_errorName(status));
  return map;
}

// Runs one of ICU's UTF-8 case mappings; the result may be longer than the input ('ß' -> "SS",
// 'İ' -> "i̇"), so a too-small first guess is retried with the size ICU asks for.
template <typename Mapping>
std::string map_case(std::string_view text, Mapping mapping) {
  std::string mapped(text.size() + text.size() / 2 + 4, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t length =
        mapping(mapped.data(), static_cast<std::int32_t>(mapped.size()), text.data(),
                static_cast<std::int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      mapped.resize(static_cast<std::size_t>(length));
      continue;
    }
    if (U_FAILURE(status))
      throw Error(std::string("Unicode case mapping failed: ") + u_errorName(status));
    mapped.resize(static_cast<std::size_t>(length));
    return mapped;
  }
  throw Error("Unicode case mapping failed: the text kept growing.");
}

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

}  // namespace

std::string normalize_text(const CellValue& cell) {
  if (const std::string* text = cell.text()) {
    if (is_normalized_ascii(*text)) return *text;
    return normalize(*text);
  }
  // The text form of every other kind (numbers, truth values, a date and time with one inner
  // space, "nan") is already free of stray whitespace.
  return text_form(cell);
}

// Whitespace is the Unicode White_Space property (space, tab, line breaks, NEL, no-break spaces,
// the typographic spaces U+2000..U+200A, line and paragraph separators, U+3000, ...). The C
// library's and Java's narrower or wider definitions are not used: the information separators
// U+001C..U+001F are control characters, not whitespace.
bool is_unicode_space(char32_t c) {
  if (c < 0x80) return is_ascii_space(static_cast<unsigned char>(c));
  return u_isUWhiteSpace(static_cast<UChar32>(c));
}

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t next;
  while (begin < text.size() && is_space_at(text, begin, &next)) begin = next;
  // From the end, ICU steps back over one whole character at a time.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto start = static_cast<std::int32_t>(begin);
  auto end = static_cast<std::int32_t>(text.size());
  while (end > start) {
    std::int32_t previous = end;
    UChar32 character;
    U8_PREV(bytes, start, previous, character);
    if (character < 0 || !is_unicode_space(static_cast<char32_t>(character))) break;
    end = previous;
  }
  return text.substr(begin, static_cast<std::size_t>(end) - begin);
}

std::optional<DigitRun> find_digit_run(std::string_view text, std::size_t from, std::size_t most) {
  std::size_t at = from;
  while (at < text.size()) {
    std::size_t next;
    if (!is_digit_at(text, at, &next)) {
      at = next;
      continue;
    }
    DigitRun run{at, next, 1};
    while (run.digits < most && run.end < text.size() && is_digit_at(text, run.end, &next)) {
      ++run.digits;
      run.end = next;
    }
    return run;
  }
  return std::nullopt;
}

std::string to_lower(std::string_view text) {
  if (is_ascii(text)) {
    std::string lowered(text);
    for (char& c : lowered) c = ascii_lower(c);
    return lowered;
  }
  // One case map per thread: opening it is costly, and a UCaseMap is not shared across threads.
  thread_local const CaseMapPointer map = open_case_map(U_FOLD_CASE_DEFAULT);
  return map_case(text, [](char* dest, std::int32_t capacity, const char* src, std::int32_t length,
                           UErrorCode* status) {
    return ucasemap_utf8ToLower(map.get(), dest, capacity, src, length, status);
  });
}

std::string capitalize(std::string_view text) {
  if (is_ascii(text)) {
    std::string capitalized(text);
    for (char& c : capitalized) c = ascii_lower(c);
    if (!capitalized.empty()) capitalized.front() = ascii_upper(capitalized.front());
    return capitalized;
  }
  // The whole text is one "word" whose first character, whatever it is, gets its title-case
  // mapping ("(a) live" stays as it is), and the rest is lower-cased.
  thread_local const CaseMapPointer map =
      open_case_map(U_TITLECASE_WHOLE_STRING | U_TITLECASE_NO_BREAK_ADJUSTMENT);
  return map_case(text, [](char* dest, std::int32_t capacity, const char* src, std::int32_t length,
                           UErrorCode* status) {
    return ucasemap_utf8ToTitle(map.get(), dest, capacity, src, length, status);
  });
}

std::optional<std::uint32_t> packed_ascii_code(std::string_view code) {
  if (code.empty() || code.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : code) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return value * 16 + static_cast<std::uint32_t>(code.size());
}

bool is_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace tarivo
