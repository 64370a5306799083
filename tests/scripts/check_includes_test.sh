#!/usr/bin/env bash
# Tests scripts/check-includes.sh with the project's own rules on small trees planted in a
# temporary folder: a tree that keeps the rules passes, an include that breaks one fails naming
# the file and line, and a tree without sources fails rather than pass having checked nothing.
set -euo pipefail

script="$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-includes.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# put TREE FILE LINES...: writes LINES, each with a newline, to TREE/FILE.
put() {
  mkdir -p "$(dirname "$1/$2")"
  printf '%s\n' "${@:3}" >"$1/$2"
}

# A tree in which every layer includes what it may: 14 files.
clean() {
  put "$1" core/error.h '#pragma once' '#include <string>'
  put "$1" core/cell_value.cc '#include "core/cell_value.h"' '#include "core/error.h"'
  put "$1" core/platform/paths.cc '#include "core/platform/paths.h"' '#include "core/utf8.h"'
  put "$1" core/spreadsheet/sheet_row.h '#include "core/cell_value.h"' \
    '#include "core/spreadsheet/messages.h"'
  put "$1" core/spreadsheet/xlsx/sheet.cc '#include "core/spreadsheet/xlsx/sheet.h"' \
    '#include "core/spreadsheet/sheet_row.h"' '#include "core/error.h"'
  put "$1" core/spreadsheet/xls/records.cc '#include "core/spreadsheet/xls/records.h"' \
    '#include "core/spreadsheet/messages.h"' '#include "core/platform/paths.h"'
  put "$1" core/spreadsheet/reader.cc '#include "core/spreadsheet/reader.h"' \
    '#include "core/spreadsheet/xls/reader.h"' '#include "core/spreadsheet/xlsx/sheet.h"'
  put "$1" core/spreadsheet/reader.h '#include "core/progress.h"' \
    '#include "core/spreadsheet/sheet_row.h"'
  put "$1" core/hsn_table.cc '#include "core/hsn_table.h"' '#include "core/error.h"'
  put "$1" core/search.h '#include "core/hsn_table.h"' '#include "core/import.h"'
  put "$1" core/export.cc '#include "core/export.h"' '#include "core/spreadsheet/xlsx/writer.h"'
  put "$1" app/window.cc '#include "app/window.h"' '#include "core/search.h"' \
    '#include "core/import.h"' '#include "core/platform/release_memory.h"'
  # Commented out, not a project include, or a library's: none of them is checked.
  put "$1" app/window.h '// #include "core/spreadsheet/reader.h"' '#include "window_ui.h"' \
    '#include <core/spreadsheet/reader.h>'
  # Include spelt with spaces inside the directive, under an #if: checked all the same.
  put "$1" core/utf8.cc '#if defined(_WIN32)' '#  include "core/platform/windows_error.h"' '#endif'
}

# The trees the cases run in, each made in the folder given.
clean_tree() { clean "$1"; }
xlsx_includes_xls() {
  clean "$1"
  put "$1" core/spreadsheet/xlsx/sheet.cc '#include "core/spreadsheet/xlsx/sheet.h"' \
    '#include "core/spreadsheet/xls/records.h"'
}
xls_includes_xlsx() {
  clean "$1"
  put "$1" core/spreadsheet/xls/globals.h '#pragma once' '' \
    '#include "core/spreadsheet/xlsx/values.h"'
}
vocabulary_includes_catalogue() {
  clean "$1"
  put "$1" core/spreadsheet/dates.h '#pragma once' '#include "core/hsn_table.h"'
}
format_includes_face() {
  clean "$1"
  put "$1" core/spreadsheet/xlsx/stored_text.h '#include "core/spreadsheet/reader.h"'
}
base_includes_catalogue() {
  clean "$1"
  put "$1" core/platform/paths.cc '#include "core/text_rules.h"'
}
catalogue_includes_face() {
  clean "$1"
  put "$1" core/search.cc '#include "core/search.h"' '#include "core/spreadsheet/reader.h"'
}
import_includes_face() {
  clean "$1"
  put "$1" core/import.cc '#include "core/import.h"' '#include "core/spreadsheet/reader.h"'
}
app_includes_face() {
  clean "$1"
  put "$1" app/window.cc '#include "app/window.h"' '#include "core/spreadsheet/reader.h"'
}
app_includes_format() {
  clean "$1"
  put "$1" app/export_dialog.cc '#include "core/spreadsheet/xlsx/writer.h"'
}
core_includes_app() {
  clean "$1"
  put "$1" core/search.cc '#include "app/window.h"'
}
unknown_folder() {
  clean "$1"
  put "$1" core/cache/store.h '#include "core/error.h"'
  put "$1" core/search.cc '#include "core/cache/store.h"'
}
without_sources() {
  put "$1" README.md "Tarivo"
  put "$1" tests/core/search_test.cc '#include "core/spreadsheet/reader.h"'
}

# check NAME STATUS LINES...: makes the tree NAME (the function above, underscores for dashes), runs
# the script on it and expects the exit status STATUS and, among the lines it prints (stdout and
# stderr), every one of LINES.
check() {
  local name=$1 status=$2
  shift 2
  local tree="$work/$name" got_status=0 got_output line missing=()
  mkdir -p "$tree"
  "${name//-/_}" "$tree"
  got_output=$("$BASH" "$script" "$tree" 2>&1) || got_status=$?
  for line in "$@"; do
    grep -qxF -- "$line" <<<"$got_output" || missing+=("$line")
  done
  if [ "$got_status" != "$status" ] || [ ${#missing[@]} -ne 0 ]; then
    echo "FAIL: $name"
    echo "  status $got_status, expected $status"
    echo "  output:"
    echo "$got_output" | sed 's/^/    /'
    [ ${#missing[@]} -eq 0 ] || printf '  missing line: %s\n' "${missing[@]}"
    failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
}

rules=scripts/include-rules.txt
kept="Includes of 14 files keep to $rules."
# one_fault FILES: the closing line for one fault among FILES files.
one_fault() { echo "The includes of $1 files break $rules: 1 fault, listed above."; }
# fault FILE:LINE HEADER LAYER: the line for the include of HEADER at FILE:LINE, of LAYER.
fault() { echo "$1 includes $2, which $3 may not include"; }
no_layer="(it is in no layer of $rules)"

#     name                           status lines expected in the output
check clean-tree                     0      "$kept"
check xlsx-includes-xls              1      "$(one_fault 14)" \
  "$(fault core/spreadsheet/xlsx/sheet.cc:2 core/spreadsheet/xls/records.h xlsx)"
check xls-includes-xlsx              1      "$(one_fault 15)" \
  "$(fault core/spreadsheet/xls/globals.h:3 core/spreadsheet/xlsx/values.h xls)"
check vocabulary-includes-catalogue  1      "$(one_fault 15)" \
  "$(fault core/spreadsheet/dates.h:2 core/hsn_table.h vocabulary)"
check format-includes-face           1      "$(one_fault 15)" \
  "$(fault core/spreadsheet/xlsx/stored_text.h:1 core/spreadsheet/reader.h xlsx)"
check base-includes-catalogue        1      "$(one_fault 14)" \
  "$(fault core/platform/paths.cc:1 core/text_rules.h base)"
check catalogue-includes-face        1      "$(one_fault 15)" \
  "$(fault core/search.cc:2 core/spreadsheet/reader.h catalogue)"
check import-includes-face           0      "Includes of 15 files keep to $rules."
check app-includes-face              1      "$(one_fault 14)" \
  "$(fault app/window.cc:2 core/spreadsheet/reader.h app)"
check app-includes-format            1      "$(one_fault 15)" \
  "$(fault app/export_dialog.cc:1 core/spreadsheet/xlsx/writer.h app)"
check core-includes-app              1      "$(one_fault 15)" \
  "$(fault core/search.cc:1 app/window.h catalogue)"
check unknown-folder                 1      "core/cache/store.h is in no layer of $rules" \
  "$(fault core/search.cc:1 core/cache/store.h catalogue) $no_layer"
check without-sources                1      \
  "No C++ sources under core/ or app/ in $work/without-sources, so nothing was checked."

if [ "$failures" -ne 0 ]; then
  echo "$failures case(s) failed"
  exit 1
fi
