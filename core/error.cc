/*
 * Fills message patterns by copying the pattern character by character, replacing each "{}" with
 * the next detail while details remain; any later "{}" is copied as it stands.
 */
#include "core/error.h"

namespace tarivo {

std::string fill_message(std::string_view pattern,
                         std::initializer_list<std::string_view> details) {
  std::string message;
  auto detail = details.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' &&
        detail != details.end()) {
      message += *detail++;
      // Steps over the '}' that the placeholder already used.
      ++i;
    } else {
      message += pattern[i];
    }
  }
  return message;
}

}  // namespace tarivo
