#include "core/literal_scan.h"

#include <string.h>  // memmem, a GNU extension that <cstring> need not declare

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string_view>

#include "core/utf8.h"

namespace tarivo {
namespace {

bool is_ascii_word_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

#if defined(__SSE2__)
// Looks at sixteen positions at a time for the needle's first byte there and its last byte
// n - 1 further on, and compares the rest only where both agree: a rare pair of bytes lets the
// scan pass over the text at nearly the memory's pace, whatever the first letter, where memchr for
// a common first byte stops at nearly every word. The last block overlaps the one before it, so
// that no position is left to a slower scalar tail. `text` holds at least 16 + n - 1 bytes from
// `from`.
std::size_t find_paired_bytes(std::string_view text, std::string_view needle, std::size_t from) {
  const std::size_t n = needle.size();
  const char* data = text.data();
  const std::size_t last_start = text.size() - n;  // the last position a match can start at
  const __m128i first = _mm_set1_epi8(needle.front());
  const __m128i last = _mm_set1_epi8(needle.back());
  std::size_t at = from;
  for (;;) {
    const bool final_block = at + 16 > last_start + 1;
    std::size_t block = final_block ? last_start + 1 - 16 : at;
    const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + block));
    const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + block + n - 1));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpeq_epi8(starts, first), _mm_cmpeq_epi8(ends, last))));
    // In the overlapping last block, positions before `at` were looked at already.
    if (final_block) mask &= ~0u << (at - block);
    while (mask != 0) {
      const std::size_t start = block + static_cast<std::size_t>(__builtin_ctz(mask));
      if (std::memcmp(data + start + 1, needle.data() + 1, n - 2) == 0) return start;
      mask &= mask - 1;
    }
    if (final_block) return std::string_view::npos;
    at += 16;
  }
}
#endif

}  // namespace

// Descriptions are short. A needle of one byte is memchr's. One of up to PAIRED_NEEDLE bytes is
// looked for by its first and last bytes together, sixteen positions at a time, where SSE2 is
// there (every x86-64 processor has it); elsewhere by its first byte with memchr, comparing the
// rest (what string_view::find does). A long needle goes to memmem, which stays linear where the
// others could compare the needle at every byte.
std::size_t find_bytes(std::string_view text, std::string_view needle, std::size_t from) {
  constexpr std::size_t PAIRED_NEEDLE = 32;
  if (from > text.size() || needle.size() > text.size() - from) return std::string_view::npos;
#if defined(__SSE2__)
  if (needle.size() >= 2 && needle.size() <= PAIRED_NEEDLE &&
      text.size() - from >= 16 + needle.size() - 1) {
    return find_paired_bytes(text, needle, from);
  }
#endif
  if (needle.size() <= PAIRED_NEEDLE) return text.find(needle, from);
#ifdef _WIN32
  // Windows' C library has no memmem; the Boyer-Moore searcher stays linear as well.
  const auto found = std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(),
                                 std::boyer_moore_searcher(needle.begin(), needle.end()));
  return found == text.end() ? std::string_view::npos
                             : static_cast<std::size_t>(found - text.begin());
#else
  const void* found = memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
  return found == nullptr ? std::string_view::npos
                          : static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
#endif
}

bool contains_bytes(std::string_view text, std::string_view needle) {
  return find_bytes(text, needle) != std::string_view::npos;
}

std::size_t find_ascii_caseless(std::string_view text, std::string_view lower_needle,
                                bool text_has_ascii_capital, std::size_t from) {
  if (from > text.size() || lower_needle.size() > text.size() - from) {
    return std::string_view::npos;
  }
  // Catalogue descriptions are stored in lower case, so the plain byte search nearly always
  // serves.
  if (!text_has_ascii_capital) return find_bytes(text, lower_needle, from);
  for (std::size_t start = from; start + lower_needle.size() <= text.size(); ++start) {
    std::size_t i = 0;
    while (i < lower_needle.size() && ascii_lower(text[start + i]) == lower_needle[i]) ++i;
    if (i == lower_needle.size()) return start;
  }
  return std::string_view::npos;
}

// A word boundary here is a word character on one side and none (or the edge of the text) on the
// other. Among ASCII characters the word characters are the letters, the digits and the
// underscore; a non-ASCII neighbour (a letter, a combining mark or anything else) is left
// undecided for the engine, which knows the Unicode classes.
PhraseScan find_ascii_phrase(std::string_view text, std::string_view lower_phrase,
                             bool text_has_ascii_capital) {
  const bool first_is_word = is_ascii_word_character(lower_phrase.front());
  const bool last_is_word = is_ascii_word_character(lower_phrase.back());
  for (std::size_t at = find_ascii_caseless(text, lower_phrase, text_has_ascii_capital, 0);
       at != std::string_view::npos;
       at = find_ascii_caseless(text, lower_phrase, text_has_ascii_capital, at + 1)) {
    const std::size_t end = at + lower_phrase.size();
    const char before = at == 0 ? ' ' : text[at - 1];
    const char after = end == text.size() ? ' ' : text[end];
    if (static_cast<unsigned char>(before) >= 0x80 || static_cast<unsigned char>(after) >= 0x80) {
      return PhraseScan::undecided;
    }
    if (is_ascii_word_character(before) != first_is_word &&
        is_ascii_word_character(after) != last_is_word) {
      return PhraseScan::found;
    }
  }
  return PhraseScan::absent;
}

}  // namespace tarivo
