/*
 * Works out which worksheet of an xlsx package to read and what reading it needs. It first turns
 * away OpenDocument spreadsheets, then follows the root relationships to the officeDocument part
 * and parses it with WorkbookHandler. That handler collects each sheet's relationship id and
 * hidden state, and the date1904 flag. The workbook part's own relationships then resolve those
 * ids to worksheet targets and give the shared strings and styles parts.
 */
#include "core/spreadsheet/xlsx/workbook.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/error.h"
#include "core/spreadsheet/messages.h"
#include "core/spreadsheet/xlsx/relationships.h"

namespace tarivo::xlsx {

namespace {

struct SheetEntry {
  std::string relationship_id;
  bool hidden = false;
};

// Keeps the root element's name, so that a non-workbook root can be refused by kind. It reads
// sheet and workbookPr at any depth below a workbook root.
class WorkbookHandler : public XmlHandler {
 public:
  void on_start(std::string_view name, const char** attributes) override {
    if (depth_++ == 0) {
      root = name;
      is_workbook = name == "workbook";
      return;
    }
    if (!is_workbook) return;
    // Sheets past MAX_LIST_ENTRIES are never considered.
    if (name == "sheet" && sheets.size() < MAX_LIST_ENTRIES) {
      const char* id = find_attribute(attributes, "id");
      const char* state = find_attribute(attributes, "state");
      // A missing state counts as visible. Any value other than the two hidden ones counts as
      // visible too.
      std::string_view state_text = state == nullptr ? "visible" : state;
      sheets.push_back(
          {id == nullptr ? "" : id, state_text == "hidden" || state_text == "veryHidden"});
    } else if (name == "workbookPr") {
      const char* date1904 = find_attribute(attributes, "date1904");
      if (date1904 != nullptr) {
        std::string_view value(date1904);
        // A present value other than these ("0", "false") leaves the 1900 system.
        uses_1904 = value == "1" || value == "true" || value == "on";
      }
    }
  }
  void on_end(std::string_view) override { --depth_; }
  void on_text(std::string_view) override {}

  std::string root;  // the main part's root element
  bool is_workbook = false;
  bool uses_1904 = false;
  std::vector<SheetEntry> sheets;

 private:
  int depth_ = 0;
};

// The relationships by id, for finding each sheet's in constant time: a workbook may list tens
// of thousands of sheets. Of two relationships with one id the first counts.
std::unordered_map<std::string_view, const Relationship*> by_id(
    const std::vector<Relationship>& relationships) {
  std::unordered_map<std::string_view, const Relationship*> index;
  index.reserve(relationships.size());
  for (const Relationship& relationship : relationships) {
    // try_emplace keeps the first entry for a duplicate id. The keys view strings inside
    // `relationships`, which must outlive the map.
    index.try_emplace(relationship.id, &relationship);
  }
  return index;
}

// Returns the first match's target, or an empty name when none matches.
std::string find_by_type(const std::vector<Relationship>& relationships, std::string_view kind) {
  for (const Relationship& relationship : relationships) {
    if (is_relationship_type(relationship.type, kind)) return relationship.target;
  }
  return {};
}

// An OpenDocument package names its kind in a stored "mimetype" entry and has no root
// relationships; only a spreadsheet gets a message of its own, other zips the missing part's.
void refuse_opendocument_spreadsheet(Package& package) {
  constexpr std::string_view SPREADSHEET = "application/vnd.oasis.opendocument.spreadsheet";
  // A package with root relationships, or without a mimetype entry, goes on to the normal path.
  if (package.has_part("_rels/.rels") || !package.has_part("mimetype")) return;
  // Reads only two bytes past the type's length, which leaves room for a trailing CR LF that the
  // loop below strips.
  std::string type = package.read_start("mimetype", SPREADSHEET.size() + 2);
  while (!type.empty() && (type.back() == '\n' || type.back() == '\r')) type.pop_back();
  if (type == SPREADSHEET) throw Error(std::string(OPENDOCUMENT_SPREADSHEET_MESSAGE));
}

// Refuses a main part that is no workbook, naming Word and PowerPoint packages by their kind.
void refuse_other_office_document(const WorkbookHandler& handler, const std::string& part) {
  // Always throws, so the caller needs no code after it.
  if (handler.root == "document") throw Error(std::string(WORD_DOCUMENT_MESSAGE));
  if (handler.root == "presentation") throw Error(std::string(POWERPOINT_PRESENTATION_MESSAGE));
  throw Error(fill_message(NOT_A_WORKBOOK_MESSAGE, {part}));
}

}  // namespace

WorkbookLayout read_workbook_layout(Package& package) {
  refuse_opendocument_spreadsheet(package);
  std::string workbook = find_by_type(read_relationships(package, ""), "officeDocument");
  if (workbook.empty()) throw Error(std::string(NO_WORKBOOK_PART_MESSAGE));

  WorkbookHandler handler;
  package.parse(workbook, handler);
  if (!handler.is_workbook) refuse_other_office_document(handler, workbook);

  std::vector<Relationship> relationships = read_relationships(package, workbook);
  const auto relationship_of = by_id(relationships);
  const Relationship* first = nullptr;
  const Relationship* first_visible = nullptr;
  // Stops at the first visible worksheet, so an unknown id after it is never reported. Example:
  // for [chartsheet rId1, hidden worksheet rId2, visible worksheet rId3], first is rId2 and the
  // chosen one is rId3.
  for (const SheetEntry& sheet : handler.sheets) {
    const auto found = relationship_of.find(sheet.relationship_id);
    if (found == relationship_of.end()) {
      throw Error(fill_message(UNKNOWN_SHEET_MESSAGE, {sheet.relationship_id}));
    }
    const Relationship* relationship = found->second;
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
  // Checked here so that a dangling target fails before any sheet reading starts.
  if (!package.has_part(layout.worksheet)) {
    throw Error(fill_message(MISSING_PART_MESSAGE, {layout.worksheet}));
  }
  // These are left empty when absent. The reader then does without shared strings or date styles.
  layout.shared_strings = find_by_type(relationships, "sharedStrings");
  layout.styles = find_by_type(relationships, "styles");
  layout.date_system = handler.uses_1904 ? DateSystem::from_1904 : DateSystem::from_1900;
  return layout;
}

}  // namespace tarivo::xlsx
