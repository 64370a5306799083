#include "core/literal_scan.h"

#include <string.h>  // memmem, a GNU extension that <cstring> need not declare

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string_view>

#include "core/utf8.h"

namespace tarivo {
namespace {

bool is_ascii_word_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

// Descriptions are short, and for a short needle looking for its first byte with memchr and
// comparing the rest (what string_view::find does) beats glibc's memmem, whose set-up costs about
// as much as such a scan. A long needle goes to memmem, which stays linear where the other could
// compare the needle at every byte.
std::size_t find_bytes(std::string_view text, std::string_view needle, std::size_t from) {
  constexpr std::size_t SHORT_NEEDLE = 16;
  if (needle.size() <= SHORT_NEEDLE) return text.find(needle, from);
  if (from > text.size()) return std::string_view::npos;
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
