// Relationship parts: what a part's relationships name (their ids, kinds and target parts), and
// how their targets resolve to part names. Internal to the reader.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/spreadsheet/xlsx/package.h"

namespace tarivo::xlsx {

// One relationship of a part: its id, type (full URI), and target as a part name, resolved against
// the source part. External targets are left out.
struct Relationship {
  std::string id;
  std::string type;
  std::string target;
};

// True when `type` names a relationship kind ("worksheet", "sharedStrings") in the transitional
// or the Strict namespace: the URI's last path segment equals `kind`.
bool is_relationship_type(std::string_view type, std::string_view kind);

// The part `target` of a relationship of `source` names: relative targets resolve against the
// source's folder, absolute ones ("/xl/a.xml") against the package root; "." and ".." resolve.
//   resolve_target("xl/workbook.xml", "worksheets/sheet1.xml") == "xl/worksheets/sheet1.xml"
std::string resolve_target(std::string_view source, std::string_view target);

// The relationship part of `part`: "xl/workbook.xml" -> "xl/_rels/workbook.xml.rels".
std::string relationships_part(std::string_view part);

// The relationships of `part` ("" for the package's own), read from its relationship part, at
// most MAX_LIST_ENTRIES of them. Throws what Package::parse throws: MISSING_PART_MESSAGE when
// the relationship part is absent, the XML messages when it is malformed.
//   read_relationships(package, "xl/workbook.xml")  // reads "xl/_rels/workbook.xml.rels"
std::vector<Relationship> read_relationships(Package& package, std::string_view part);

}  // namespace tarivo::xlsx
