/*
 * Reads the relationships a package part declares and turns their targets into part names.
 * read_relationships derives the relationship part's name with relationships_part, parses it
 * through Package::parse with a handler that keeps each internal Relationship element having an
 * id, type and target, and resolves every target against the source part with resolve_target.
 * is_relationship_type then lets callers match a relationship's type URI by its last segment.
 */
#include "core/spreadsheet/xlsx/relationships.h"

#include <utility>

namespace tarivo::xlsx {

namespace {

class RelationshipsHandler : public XmlHandler {
 public:
  explicit RelationshipsHandler(std::string_view source) : source_(source) {}

  void on_start(std::string_view name, const char** attributes) override {
    // Past MAX_LIST_ENTRIES, further relationships are dropped without error.
    if (name != "Relationship" || relationships.size() == MAX_LIST_ENTRIES) return;
    const char* id = find_attribute(attributes, "Id");
    const char* type = find_attribute(attributes, "Type");
    const char* target = find_attribute(attributes, "Target");
    const char* mode = find_attribute(attributes, "TargetMode");
    if (id == nullptr || type == nullptr || target == nullptr) return;
    if (mode != nullptr && std::string_view(mode) == "External") return;
    // The target is resolved here, so the returned list holds part names rather than raw targets.
    relationships.push_back({id, type, resolve_target(source_, target)});
  }
  void on_end(std::string_view) override {}
  void on_text(std::string_view) override {}

  std::vector<Relationship> relationships;

 private:
  std::string_view source_;
};

}  // namespace

bool is_relationship_type(std::string_view type, std::string_view kind) {
  // A type no longer than `kind` is refused. For kind "sheet", ".../worksheet" fails because the
  // character before "sheet" is 'k', not '/'.
  if (type.size() <= kind.size()) return false;
  return type.substr(type.size() - kind.size()) == kind &&
         type[type.size() - kind.size() - 1] == '/';
}

std::string resolve_target(std::string_view source, std::string_view target) {
  std::string path;
  if (!target.empty() && (target.front() == '/' || target.front() == '\\')) {
    path = std::string(target);
  } else {
    std::size_t slash = source.find_last_of("/\\");
    path =
        slash == std::string_view::npos ? std::string() : std::string(source.substr(0, slash + 1));
    path += target;
  }
  // Worked example: source "xl/workbook.xml" with target "../media/a.png" gives
  // "xl/../media/a.png", then segments media and a.png, so "media/a.png". A ".." at the root is
  // dropped, and empty segments vanish, so a leading slash and backslashes come out as plain
  // '/'-joined names.
  std::vector<std::string_view> segments;
  std::string_view rest = path;
  while (!rest.empty()) {
    std::size_t slash = rest.find_first_of("/\\");
    std::string_view segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    segments.push_back(segment);
  }
  std::string resolved;
  for (std::string_view segment : segments) {
    if (!resolved.empty()) resolved += '/';
    resolved += segment;
  }
  return resolved;
}

std::string relationships_part(std::string_view part) {
  std::size_t slash = part.find_last_of('/');
  // For part "" both pieces are empty, giving "_rels/.rels", the package's own relationships.
  std::string_view folder = slash == std::string_view::npos ? "" : part.substr(0, slash + 1);
  std::string_view file = slash == std::string_view::npos ? part : part.substr(slash + 1);
  return std::string(folder) + "_rels/" + std::string(file) + ".rels";
}

std::vector<Relationship> read_relationships(Package& package, std::string_view part) {
  RelationshipsHandler handler(part);
  package.parse(relationships_part(part), handler);
  return std::move(handler.relationships);
}

}  // namespace tarivo::xlsx
