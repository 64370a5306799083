// The one error type of the catalogue core.
#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tarivo {

// Raised by every core operation that fails: reading or writing a workbook, an invalid search
// pattern. `what()` is the complete sentence that the user reads, so callers show it unchanged.
//   try { load_excel("missing.xlsx"); } catch (const Error& e) { show(e.what()); }
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Returns the message `pattern` with each "{}" filled, in order, by the next of `details`; a "{}"
// left without a detail stays as it is. The core's message constants hold their details this way.
//   fill_message("Cannot search row {}: ...", {"7"}) == "Cannot search row 7: ..."
std::string fill_message(std::string_view pattern, std::initializer_list<std::string_view> details);

}  // namespace tarivo
