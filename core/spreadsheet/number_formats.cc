/*
 * Classifies number format codes in one left-to-right scan that skips quoted text, escaped
 * characters and brackets. Any y, m, d, h or s left over makes the code a date, while a bracket of
 * one repeated h, m or s makes it a duration at once. Built-in ids are classified by fixed ranges
 * instead.
 */
#include "core/spreadsheet/number_formats.h"

#include "core/utf8.h"

namespace tarivo {

namespace {

bool starts_with_word(std::string_view code, std::size_t at, std::string_view word) {
  // `word` must be lowercase, since only `code` is lowered, and `at` must not be past the end of
  // `code`.
  if (code.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (ascii_lower(code[at + i]) != word[i]) return false;
  }
  return true;
}

// An elapsed-time bracket holds one letter repeated: [h], [mm], [ss].
bool is_elapsed_time(std::string_view inside) {
  if (inside.empty()) return false;
  char first = ascii_lower(inside.front());
  // So "[h]" and "[MM]" count, while "[Red]" and "[hm]" do not.
  if (first != 'h' && first != 'm' && first != 's') return false;
  for (char c : inside) {
    if (ascii_lower(c) != first) return false;
  }
  return true;
}

}  // namespace

FormatKind format_kind(std::string_view code) {
  bool date = false;
  for (std::size_t at = 0; at < code.size(); ++at) {
    char c = ascii_lower(code[at]);
    switch (c) {
      case '"': {
        std::size_t close = code.find('"', at + 1);
        if (close == std::string_view::npos) return FormatKind::number;
        // The loop's increment steps past the closing quote. An unclosed quote or bracket makes
        // the whole code a number, even after date tokens.
        at = close;
        break;
      }
      case '\\':
      case '_':
      case '*':
        ++at;  // the next character is literal text or padding
        break;
      case '[': {
        std::size_t close = code.find(']', at + 1);
        if (close == std::string_view::npos) return FormatKind::number;
        // Returns at the first such bracket, whatever tokens came before it.
        if (is_elapsed_time(code.substr(at + 1, close - at - 1))) return FormatKind::duration;
        at = close;
        break;
      }
      case 'g':
        if (starts_with_word(code, at, "general")) at += 6;
        break;
      case 'a':
        // AM/PM and A/P markers belong to times but are not tokens of their own.
        if (starts_with_word(code, at, "am/pm")) {
          // Together with the loop's increment this skips the whole marker; otherwise the m of
          // "am/pm" would count as a minute token.
          at += 4;
        } else if (starts_with_word(code, at, "a/p")) {
          at += 2;
        }
        break;
      case 'y':
      case 'm':
      case 'd':
      case 'h':
      case 's':
        date = true;
        break;
      default:
        break;
    }
  }
  return date ? FormatKind::date : FormatKind::number;
}

FormatKind builtin_format_kind(std::uint32_t id) {
  if (id == 46) return FormatKind::duration;
  const bool date = (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || id == 45 || id == 47 ||
                    (id >= 50 && id <= 58);
  return date ? FormatKind::date : FormatKind::number;
}

}  // namespace tarivo
