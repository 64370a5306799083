// The one error type of the catalogue core.
#pragma once

#include <stdexcept>

namespace tarivo {

// Raised by every core operation that fails: reading or writing a workbook, an invalid search
// pattern. `what()` is the complete sentence that the user reads, so callers show it unchanged.
//   try { load_excel("missing.xlsx"); } catch (const Error& e) { show(e.what()); }
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace tarivo
