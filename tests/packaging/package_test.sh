#!/usr/bin/env bash
# Checks what Tarivo installs and the Debian package made of it: the install tree, the desktop entry
# and AppStream metadata against their validators, the icon's sizes against its SVG, the documents
# and the sample list, the package's control fields and files, the hardening of the packaged
# program, and that program started from the entry's Exec line under a virtual display: its window
# "Tarivo" appears, and closing it ends the program with status 0.
# Usage: package_test.sh [BUILD_DIR [PACKAGE]], by default what scripts/package.sh leaves:
# build-release/ and build/tarivo_<version>_<arch>.deb.
set -uo pipefail
cd "$(dirname "$0")/../.."
here=tests/packaging
build=${1:-build-release}
version=$(sed -n 's/^project(tarivo VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
package=${2:-build/tarivo_${version}_$(dpkg --print-architecture).deb}

id=in.tarivo.Tarivo
name=Tarivo
summary="Look up HSN codes and GST rates in your own code list"
expected_files=(
  usr/bin/tarivo
  "usr/share/applications/$id.desktop"
  usr/share/doc/tarivo/LICENSE
  usr/share/doc/tarivo/copyright
  usr/share/doc/tarivo/user-guide.md
  "usr/share/icons/hicolor/128x128/apps/$id.png"
  "usr/share/icons/hicolor/256x256/apps/$id.png"
  "usr/share/icons/hicolor/48x48/apps/$id.png"
  "usr/share/icons/hicolor/scalable/apps/$id.svg"
  "usr/share/metainfo/$id.metainfo.xml"
  usr/share/tarivo/sample_catalogue.xlsx
)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarivo-package-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
extracted=$scratch/extracted

passed=0
failed=0
# check DESCRIPTION COMMAND...: runs the command, which prints why when it fails, and counts it.
check() {
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
    echo "ok    $what"
  else
    failed=$((failed + 1))
    echo "FAIL  $what"
  fi
}

# same WHAT EXPECTED ACTUAL: equal, or says how they differ.
same() {
  [ "$2" == "$3" ] && return 0
  printf '  %s\n    expected: %s\n    actual:   %s\n' "$1" "$2" "$3"
  return 1
}

# The regular files below a folder, one relative path a line, sorted.
files_under() { (cd "$1" && find . -type f -printf '%P\n' | LC_ALL=C sort); }
expected_list() { printf '%s\n' "${expected_files[@]}" | LC_ALL=C sort; }

install_tree() {
  DESTDIR=$root cmake --install "$build" --prefix /usr >"$scratch/install.log" 2>&1 ||
    { cat "$scratch/install.log"; return 1; }
  same "installed files" "$(expected_list)" "$(files_under "$root")" &&
    [ -x "$root/usr/bin/tarivo" ]
}

desktop_entry_validates() {
  local out
  out=$(desktop-file-validate "$root/usr/share/applications/$id.desktop" 2>&1) && [ -z "$out" ] ||
    { echo "$out"; return 1; }
}

metainfo_validates() {
  local out status
  out=$(appstreamcli validate --no-net "$root/usr/share/metainfo/$id.metainfo.xml" 2>&1)
  status=$?
  if [ $status -ne 0 ] || grep -qE '^[EW]:' <<<"$out"; then
    echo "$out"
    return 1
  fi
  # The tree as a whole: the entry that the metadata launches and the icon it names are there.
  out=$(appstreamcli validate-tree --no-net "$root" 2>&1)
  status=$?
  if [ $status -ne 0 ] || grep -qE '^[EW]:' <<<"$out"; then
    echo "$out"
    return 1
  fi
}

# desktop_key KEY: the value of KEY in the installed desktop entry.
desktop_key() { sed -n "s/^$1=//p" "$root/usr/share/applications/$id.desktop"; }
# xml_element NAME: the text of the first element NAME in the installed metadata.
xml_element() { sed -n "s:.*<$1[^>]*>\(.*\)</$1>.*:\1:p" "$root/usr/share/metainfo/$id.metainfo.xml" | head -n 1; }

desktop_entry_fields() {
  same "Name" "$name" "$(desktop_key Name)" &&
    same "Comment" "$summary" "$(desktop_key Comment)" &&
    same "Icon" "$id" "$(desktop_key Icon)" &&
    same "Categories" "Office;Finance;" "$(desktop_key Categories)" &&
    same "StartupWMClass" "$name" "$(desktop_key StartupWMClass)" &&
    same "Exec" "tarivo" "$(desktop_key Exec)" &&
    [ -n "$(desktop_key GenericName)" ] && [ -n "$(desktop_key Keywords)" ]
}

metainfo_fields() {
  local file=$root/usr/share/metainfo/$id.metainfo.xml
  same "id" "$id" "$(xml_element id)" &&
    same "launchable" "$id.desktop" "$(xml_element launchable)" &&
    same "summary" "$summary" "$(xml_element summary)" &&
    same "project_license" "MIT" "$(xml_element project_license)" &&
    same "metadata_license" "CC0-1.0" "$(xml_element metadata_license)" &&
    same "release" "$version" "$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$file")" &&
    grep -q '<content_rating type="oars-1.1"' "$file" &&
    [ -n "$(xml_element caption)" ] || return 1
  # The screenshot is one that the window's screenshot test renders.
  local shot
  shot=$(basename "$(xml_element image)" .png)
  grep -qF "\"$shot\"" tests/app/screenshot_test.cc ||
    { echo "  tests/app/screenshot_test.cc renders no \"$shot\""; return 1; }
}

# Each PNG has the size its folder names and is what the SVG renders to at that size.
icon_sizes() {
  local icons=$root/usr/share/icons/hicolor size png fresh differing
  for size in 48 128 256; do
    png=$icons/${size}x${size}/apps/$id.png
    same "size of $png" "${size}x${size}" "$(identify -format '%wx%h' "$png")" || return 1
    fresh=$scratch/fresh-$size.png
    rsvg-convert -w "$size" -h "$size" "$icons/scalable/apps/$id.svg" -o "$fresh" || return 1
    differing=$(compare -metric AE -fuzz 2% "$png" "$fresh" null: 2>&1)
    same "pixels of $png unlike the SVG (run scripts/render-icons.sh)" 0 "$differing" || return 1
  done
}

# The copyright file is Debian's machine-readable form of LICENSE: its copyright line, and its terms
# indented, each empty line a lone dot.
copyright_file() {
  local file=$root/usr/share/doc/tarivo/copyright
  same "header" "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" \
    "$(head -n 1 "$file")" &&
    same "Files" "*" "$(sed -n 's/^Files: //p' "$file")" &&
    same "Copyright" "$(sed -n 's/^Copyright (c) //p' LICENSE)" \
      "$(sed -n 's/^Copyright: //p' "$file")" &&
    same "License" "Expat" "$(sed -n 's/^License: //p' "$file")" &&
    same "terms" "$(sed '1,/^Copyright (c) /d' LICENSE | sed '/./,$!d')" \
      "$(sed '1,/^License: /d; s/^ //; s/^\.$//' "$file")"
}

# The user guide, not the developers' README, names the sample list where the package puts it, and
# that is the project's sample; every control it names in bold is one the window has.
user_guide() {
  local guide=$root/usr/share/doc/tarivo/user-guide.md sample=/usr/share/tarivo/sample_catalogue.xlsx
  grep -qF "    $sample" "$guide" || { echo "  the guide does not name $sample"; return 1; }
  cmp "examples/sample_catalogue.xlsx" "$root$sample" || return 1
  local control
  while read -r control; do
    grep -rqF "\"$control\"" app/ || { echo "  the window has no control \"$control\""; return 1; }
  done < <(grep -o '\*\*[^*]*\*\*' "$guide" | tr -d '*' | sort -u)
}

# control FIELD: the field's value in the package.
control() { dpkg-deb --field "$package" "$1"; }

control_fields() {
  local depends
  depends=$(control Depends)
  same "Package" tarivo "$(control Package)" &&
    same "Version" "$version" "$(control Version)" &&
    same "Architecture" "$(dpkg --print-architecture)" "$(control Architecture)" &&
    same "Section" utils "$(control Section)" &&
    same "Recommends" fonts-noto-core "$(control Recommends)" &&
    same "Description" "$summary" "$(control Description | head -n 1)" &&
    [[ $(control Description | sed -n 2p) == " "?* ]] &&
    [[ $(control Maintainer) =~ ^[^\<]+\ \<[^@\ ]+@[^\>\ ]+\>$ ]] ||
    { dpkg-deb --info "$package"; return 1; }
  local library
  for library in libc6 'libstdc\+\+6' libqt6core6 libqt6gui6 libqt6widgets6 libzip4 libexpat1 \
    'libicu[0-9]+' libpcre2-8-0 libnettle8 qt6-qpa-plugins; do
    grep -qE "(^|, )$library( |,|$)" <<<"$depends" || { echo "  Depends lacks $library: $depends"; return 1; }
  done
}

package_files() {
  local listing outside
  listing=$(dpkg-deb --contents "$package") || return 1
  outside=$(awk '$6 != "./" && $6 != "./usr/" && $6 !~ /^\.\/usr\//' <<<"$listing")
  same "entries outside /usr" "" "$outside" || return 1
  same "owners" "root/root" "$(awk '{print $2}' <<<"$listing" | sort -u)" || return 1
  same "packaged files" "$(expected_list)" \
    "$(awk '$1 !~ /^d/ {sub(/^\.\//, "", $6); print $6}' <<<"$listing" | LC_ALL=C sort)"
}

# extract: unpacks the package into $extracted, once.
extract() { [ -d "$extracted" ] || dpkg-deb -x "$package" "$extracted"; }

# The packaged program carries the hardening of Debian's build flags: position-independent (PIE),
# relocations read-only (RELRO) and bound at start (BIND_NOW), the stack protector's check, and
# the fortified variants of the string and memory functions (__*_chk).
hardened() {
  extract || return 1
  local program=$extracted/usr/bin/tarivo header dynamic segments symbols
  header=$(readelf --file-header "$program") && dynamic=$(readelf --dynamic "$program") &&
    segments=$(readelf --program-headers --wide "$program") &&
    symbols=$(readelf --dyn-syms --wide "$program") || return 1
  if ! grep -qE '^ *Type: +DYN' <<<"$header" || ! grep -qE '\(FLAGS_1\).* PIE' <<<"$dynamic"; then
    echo "  not a position-independent executable"
    return 1
  fi
  grep -qw GNU_RELRO <<<"$segments" || { echo "  no read-only relocations (GNU_RELRO)"; return 1; }
  grep -qE '\(FLAGS\).* BIND_NOW|\(FLAGS_1\).* NOW' <<<"$dynamic" ||
    { echo "  relocations are bound lazily, not at start (BIND_NOW)"; return 1; }
  grep -qw __stack_chk_fail <<<"$symbols" || { echo "  no stack protector (__stack_chk_fail)"; return 1; }
  grep -qE ' __[a-z0-9_]+_chk(@|$)' <<<"$(grep -vw __stack_chk_fail <<<"$symbols")" ||
    { echo "  no fortified functions (__*_chk)"; return 1; }
}

# The extracted program, started by the desktop entry's Exec line, opens its window and ends with
# status 0 when the window is closed.
extracted_program_runs() {
  extract || return 1
  local entry=$extracted/usr/share/applications/$id.desktop exec_line
  exec_line=$(sed -n 's/^Exec=//p' "$entry")
  # The program takes no file, so the line has no field codes to fill.
  [[ $exec_line != *%* ]] || { echo "  Exec has field codes: $exec_line"; return 1; }
  local found
  found=$(PATH=$extracted/usr/bin:$PATH command -v "${exec_line%% *}")
  same "program the Exec line starts" "$extracted/usr/bin/tarivo" "$found" || return 1
  c++ -std=c++20 -Wall -Wextra -Wpedantic -Werror -o "$scratch/close_window" \
    "$here/close_window.cc" -lX11 || return 1
  mkdir -m 0700 "$scratch/runtime"
  # Without a session bus's address, the D-Bus library starts a bus for the display and notes its
  # address in ~/.dbus; an address where no bus listens keeps the test's writes in the scratch
  # folder.
  # shellcheck disable=SC2086  # the Exec line is split into words as a launcher splits it
  PATH=$extracted/usr/bin:$PATH XDG_RUNTIME_DIR=$scratch/runtime \
    DBUS_SESSION_BUS_ADDRESS=unix:path=$scratch/runtime/no-bus \
    xvfb-run -a -s "-screen 0 1280x800x24" \
    bash "$here/open_and_close_window.sh" "$scratch/close_window" "$name" \
    "$(sed -n 's/^StartupWMClass=//p' "$entry")" $exec_line
}

if [ ! -f "$package" ]; then
  echo "No package at $package: run scripts/package.sh first." >&2
  exit 1
fi

check "cmake --install puts the program, entry, icon, metadata, documents and sample under /usr" \
  install_tree
check "desktop-file-validate reports nothing" desktop_entry_validates
check "appstreamcli validate reports no error or warning" metainfo_validates
check "the desktop entry names the program, its icon and its window class" desktop_entry_fields
check "the AppStream metadata carries the id, licenses, release and rating" metainfo_fields
check "the icon's PNGs are the SVG at 48, 128 and 256 px" icon_sizes
check "the copyright file is LICENSE in Debian's machine-readable form" copyright_file
check "the user guide names the installed sample list and the window's controls" user_guide
check "the package's control fields" control_fields
check "the package holds the install tree and nothing outside /usr" package_files
check "the packaged program is PIE, RELRO, BIND_NOW, stack-protected and fortified" hardened
check "the packaged program opens its window and ends with status 0 when it is closed" \
  extracted_program_runs

echo "package_test: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
