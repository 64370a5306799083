// XML's own whitespace, which a parser or a writer of the format's parts treats apart from the
// other whitespace characters that a value may hold.
#pragma once

#include <string_view>

namespace tarivo::xlsx {

// Returns whether `c` is XML whitespace: space, tab, carriage return or line feed.
//   is_xml_space('\r') == true;   is_xml_space('\v') == false
constexpr bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Returns `text` without the XML whitespace around it, what a writer may put around a value in its
// element. Other whitespace is part of the value.
//   trim_xml_space(" 12\n") == "12";   trim_xml_space("\u00A012") == "\u00A012"
constexpr std::string_view trim_xml_space(std::string_view text) {
  std::size_t start = 0;
  std::size_t end = text.size();
  while (start < end && is_xml_space(text[start])) ++start;
  while (end > start && is_xml_space(text[end - 1])) --end;
  return text.substr(start, end - start);
}

}  // namespace tarivo::xlsx
