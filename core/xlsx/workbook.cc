/*
 * Reads the workbook's layout in three steps. First it follows the package's root relationships to
 * the main part. Then it parses that part with WorkbookHandler, which collects the sheet list and
 * the date system. Finally it matches the listed sheets against the main part's own relationships
 * to choose the worksheet and to find the shared-strings and styles parts. The main part's name is
 * known only after the first step, so the steps must run in this order.
 */
#include "core/xlsx/workbook.h"

#include <vector>

#include "core/error.h"
#include "core/xlsx/messages.h"

namespace tarivo::xlsx {

namespace {

struct SheetEntry {
  std::string relationship_id;
  bool hidden = false;
};

class WorkbookHandler : public XmlHandler {
 public:
  void on_start(std::string_view name, const char** attributes) override {
    // depth_ counts open elements. Only the root element sets is_workbook, and when the root is
    // anything other than "workbook", every later element is ignored.
    if (depth_++ == 0) {
      is_workbook = name == "workbook";
      return;
    }
    if (!is_workbook) return;
    // Sheets past MAX_LIST_ENTRIES are dropped, so a huge sheet list cannot grow this vector
    // without bound.
    if (name == "sheet" && sheets.size() < MAX_LIST_ENTRIES) {
      const char* id = find_attribute(attributes, "id");
      const char* state = find_attribute(attributes, "state");
      // A sheet with no state counts as visible, and both "hidden" and "veryHidden" count as
      // hidden.
      std::string_view state_text = state == nullptr ? "visible" : state;
      sheets.push_back(
          {id == nullptr ? "" : id, state_text == "hidden" || state_text == "veryHidden"});
    } else if (name == "workbookPr") {
      const char* date1904 = find_attribute(attributes, "date1904");
      if (date1904 != nullptr) {
        std::string_view value(date1904);
        // Only "1", "true" or "on" select the 1904 system; any other value, such as "0", leaves
        // the 1900 default.
        uses_1904 = value == "1" || value == "true" || value == "on";
      }
    }
  }
  void on_end(std::string_view) override { --depth_; }
  void on_text(std::string_view) override {}

  bool is_workbook = false;
  bool uses_1904 = false;
  std::vector<SheetEntry> sheets;

 private:
  int depth_ = 0;
};

const Relationship* find_by_id(const std::vector<Relationship>& relationships,
                               std::string_view id) {
  for (const Relationship& relationship : relationships) {
    if (relationship.id == id) return &relationship;
  }
  return nullptr;
}

// Returns the target of the first matching relationship, or "" when none matches; callers read ""
// as an absent part.
std::string find_by_type(const std::vector<Relationship>& relationships, std::string_view kind) {
  for (const Relationship& relationship : relationships) {
    if (is_relationship_type(relationship.type, kind)) return relationship.target;
  }
  return {};
}

}  // namespace

WorkbookLayout read_workbook_layout(Package& package) {
  // The lookup is required, so a package without root relationships throws rather than reporting
  // no workbook.
  std::string workbook = find_by_type(package.relationships("", true), "officeDocument");
  if (workbook.empty()) throw Error(std::string(NO_WORKBOOK_PART_MESSAGE));

  WorkbookHandler handler;
  package.parse(workbook, handler);
  if (!handler.is_workbook) throw Error(fill_message(NOT_A_WORKBOOK_MESSAGE, {workbook}));

  std::vector<Relationship> relationships = package.relationships(workbook, true);
  const Relationship* first = nullptr;
  const Relationship* first_visible = nullptr;
  // Sheets are taken in workbook order, and a missing relationship throws even for chartsheets.
  // With [hidden worksheet, chartsheet, visible worksheet], first becomes the hidden sheet and the
  // loop stops at the visible one. Sheets after that are never checked.
  for (const SheetEntry& sheet : handler.sheets) {
    const Relationship* relationship = find_by_id(relationships, sheet.relationship_id);
    if (relationship == nullptr) {
      throw Error(fill_message(UNKNOWN_SHEET_MESSAGE, {sheet.relationship_id}));
    }
    if (!is_relationship_type(relationship->type, "worksheet")) continue;
    if (first == nullptr) first = relationship;
    if (!sheet.hidden) {
      first_visible = relationship;
      break;
    }
  }
  const Relationship* chosen = first_visible != nullptr ? first_visible : first;
  if (chosen == nullptr) throw Error(std::string(NO_WORKSHEET_MESSAGE));

  WorkbookLayout layout;
  layout.worksheet = chosen->target;
  // The chosen worksheet is checked here, so a dangling target fails with the part's name before
  // any parsing.
  if (!package.has_part(layout.worksheet)) {
    throw Error(fill_message(MISSING_PART_MESSAGE, {layout.worksheet}));
  }
  layout.shared_strings = find_by_type(relationships, "sharedStrings");
  layout.styles = find_by_type(relationships, "styles");
  layout.date_system = handler.uses_1904 ? DateSystem::from_1904 : DateSystem::from_1900;
  return layout;
}

}  // namespace tarivo::xlsx
