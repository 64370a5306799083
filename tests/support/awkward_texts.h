// Texts that exports must carry through unchanged, shared by the writer's tests and the program
// that writes an export for a second, independent reader.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tarivo::test_support {

// Texts that writers and readers get wrong: empty text, "nan", leading zeros, escape-like
// forms, NUL and other control characters, U+FFFE and U+FFFF, markup, astral characters, and
// texts of the most characters a cell holds.
//   awkward_texts()[1] == "nan"
inline std::vector<std::string> awkward_texts() {
  std::string astral;
  for (int i = 0; i < 1000; ++i) astral += "\U0001F95B\U00020000";
  // Each character that needs escaping, at every offset within a word of eight bytes.
  std::string shifted;
  for (std::size_t k = 0; k < 9; ++k) {
    for (const char* special : {"&", "<", ">", "_x0041_", "\x01", "\xC3\xA9", "\t"}) {
      shifted += std::string(k, 'p') + special;
    }
  }
  return {
      "",
      "nan",
      "0012",
      "_x0041_",
      "a_x005f_b and _X0041_ and _x00411_",
      std::string("nul \0 inside", 12),
      "bell \x07, escape \x1b, unit separator \x1f, carriage return \r",
      "\xEF\xBF\xBE and \xEF\xBF\xBF",
      "a < b & c > d ]]> \"e\" 'f'",
      astral,
      std::string(32'767, 'a'),
      std::string(32'760, 'b') + "_x0041_",
      shifted,
  };
}

}  // namespace tarivo::test_support
