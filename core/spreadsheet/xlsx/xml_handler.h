// What a part's XML is read from and into: the bytes that both the fast scanner and expat read,
// the handler interface that both feed, the bounds on what handlers keep, and the helpers
// handlers share for names and attributes. Internal to the reader.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace tarivo::xlsx {

// Workbook parts nest about 8 levels; the bound keeps a hostile part from growing state.
inline constexpr int MAX_XML_DEPTH = 128;
// Lists that grow with a part rather than with the catalogue (cell styles, number formats,
// sheets, relationships) keep at most this many entries: spreadsheet programs allow 64,000 cell
// styles, and workbooks hold a few sheets and relationships. Entries beyond are ignored, so a
// hostile part cannot make them grow with its size.
inline constexpr std::size_t MAX_LIST_ENTRIES = 65536;

// Fills `buffer` with up to `size` next bytes of a part and returns how many; 0 at its end.
// Throws what reading the part throws.
using ReadBytes = std::function<std::size_t(char* buffer, std::size_t size)>;

// Receives one part's XML events. Element names arrive without their namespace prefix ("x:c"
// arrives as "c"), so prefixed and Strict Open XML parts read like transitional ones.
class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  // `attributes` is expat's null-terminated list of name and value pairs.
  virtual void on_start(std::string_view name, const char** attributes) = 0;
  virtual void on_end(std::string_view name) = 0;
  // Character data, in pieces; only called while wants_text() is true.
  virtual void on_text(std::string_view text) = 0;
  bool wants_text() const { return wants_text_; }
  // Whether restart() can undo the events received so far; only such a handler is fed by the
  // fast scanner, which may hand a part back to expat half-way.
  virtual bool restartable() const { return false; }
  // Forgets the events received so far, before the part is read again from its beginning; what
  // the handler passed on already is not passed on again.
  virtual void restart() {}

 protected:
  bool wants_text_ = false;
};

// Returns the value of the attribute whose local name (prefix removed) is `name`, or nullptr.
// Namespace declarations (xmlns, xmlns:*) never match.
const char* find_attribute(const char** attributes, std::string_view name);

// The name without its namespace prefix: "x:row" -> "row".
std::string_view local_name(const char* name);

}  // namespace tarivo::xlsx
