#!/usr/bin/env bash
# Makes Tarivo's Windows setup program and portable zip from the cross-build:
#   build-windows/Tarivo-<version>-setup.exe        installs into Program Files (NSIS)
#   build-windows/Tarivo-<version>-windows-x64.zip  the same files, to unpack anywhere
# It builds the program with the windows-mingw preset (configuring build-windows/ when it is not
# configured yet), gathers it with the DLLs and Qt plugins it needs in
# build-windows/Tarivo-<version>-windows-x64/, checks that every DLL they import is there or is part
# of Windows, and strips them. windeployqt does not run on Linux, so the files are listed here.
# Needs the prefix of scripts/windows/build-deps.sh, and makensis, zip and the MinGW-w64 binutils
# (scripts/windows/install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."

triple=x86_64-w64-mingw32
for tool in makensis zip $triple-objdump $triple-strip; do
  command -v "$tool" >/dev/null ||
    { echo "Missing $tool: run scripts/windows/install-deps.sh" >&2; exit 1; }
done
prefix=$(bash scripts/windows/build-deps.sh --print-prefix)
[ -f "$prefix/.complete" ] ||
  { echo "The Windows dependencies are not built: run scripts/windows/build-deps.sh" >&2; exit 1; }
export TARIVO_WINDOWS_DEPS=$prefix

build="build-windows"
version=$(sed -n 's/^project(tarivo VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
stage=$build/Tarivo-$version-windows-x64
setup=$build/Tarivo-$version-setup.exe
zip=$stage.zip

# What the program loads beside it: Qt, the libraries of the core, the MinGW C++ runtime, and the
# Qt plugins for the window system and the Windows look. PNG, the only image format the program
# reads, is built into Qt6Gui.
dlls=(
  Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll
  libzip.dll zlib1.dll libexpat-1.dll libpcre2-8.dll icuuc72.dll icudt72.dll libnettle-8.dll
  libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll
)
plugins=(platforms/qwindows.dll styles/qwindowsvistastyle.dll)
# The DLLs of Windows itself that these import; the api-ms-win-* sets are Windows' too.
windows_dlls=(
  advapi32 authz bcrypt comdlg32 d3d9 d3d11 dwmapi dwrite dxgi gdi32 imm32 kernel32 mpr msvcrt
  netapi32 ole32 oleaut32 shcore shell32 shlwapi user32 userenv uxtheme version winmm ws2_32 wtsapi32
)

# The tests stay configured, so that scripts/windows/test.sh finds them in the same folder; only
# the program is built here.
[ -f "$build/CMakeCache.txt" ] || cmake --preset windows-mingw
cmake --build "$build" -j "$(nproc)" --target tarivo

# Windows reads the manifest from the program file: long paths, scaling, no administrator.
for part in longPathAware PerMonitorV2 asInvoker; do
  grep -qa "$part" "$build/app/tarivo.exe" ||
    { echo "$build/app/tarivo.exe carries no manifest with $part" >&2; exit 1; }
done

echo "Gathering $stage"
rm -rf "$stage"
cmake --install "$build" --prefix "$stage" >/dev/null
cp "${dlls[@]/#/$prefix/bin/}" "$stage/"
for plugin in "${plugins[@]}"; do
  mkdir -p "$stage/$(dirname "$plugin")"
  cp "$prefix/plugins/$plugin" "$stage/$plugin"
done
find "$stage" \( -name "*.dll" -o -name "*.exe" \) -exec $triple-strip --strip-unneeded {} +

# Windows finds a program's DLLs in the program's own folder, the plugins' included.
lower() { tr '[:upper:]' '[:lower:]'; }
imports() { $triple-objdump -p "$1" | sed -n 's/^\s*DLL Name: //p' | lower; }
mapfile -t binaries < <(find "$stage" -name '*.dll' -o -name '*.exe')
imported=" $(for binary in "${binaries[@]}"; do imports "$binary"; done | sort -u | tr '\n' ' ') "
bundled=" $(find "$stage" -maxdepth 1 -name '*.dll' -printf '%f\n' | lower | tr '\n' ' ') "
problems=0
for dll in $imported; do
  if [[ " ${windows_dlls[*]} " != *" ${dll%.dll} "* && $dll != api-ms-win-* && $bundled != *" $dll "* ]]; then
    echo "$dll is neither bundled nor part of Windows; it is imported by:" >&2
    for binary in "${binaries[@]}"; do imports "$binary" | grep -qxF "$dll" && echo "  $binary" >&2; done
    problems=1
  fi
done
for dll in $bundled; do
  [[ $imported == *" $dll "* ]] ||
    { echo "$dll is bundled but nothing imports it: drop it from the list" >&2; problems=1; }
done
[ $problems = 0 ] || exit 1

# The setup program installs the staged files one by one, and its uninstaller removes those alone.
files_nsh=$build/tarivo-files.nsh
backslashes() { printf '%s' "${1//\//\\}"; }
{
  echo '!macro TARIVO_INSTALL_FILES'
  while read -r folder; do
    printf '  SetOutPath "$INSTDIR%s"\n' "$(backslashes "${folder:+/$folder}")"
    find "$stage/$folder" -maxdepth 1 -type f -printf "  File \"$PWD/%p\"\n" | LC_ALL=C sort
  done < <(cd "$stage" && find . -type d -printf '%P\n' | LC_ALL=C sort)
  echo '  SetOutPath "$INSTDIR"'
  echo '!macroend'
  echo '!macro TARIVO_UNINSTALL_FILES'
  (cd "$stage" && find . -type f -printf '%P\n' | LC_ALL=C sort) |
    while read -r file; do printf '  Delete "$INSTDIR\\%s"\n' "$(backslashes "$file")"; done
  (cd "$stage" && find . -mindepth 1 -type d -printf '%P\n' | LC_ALL=C sort -r) |
    while read -r folder; do printf '  RMDir "$INSTDIR\\%s"\n' "$(backslashes "$folder")"; done
  echo '!macroend'
} >"$files_nsh"

echo "Making $setup"
makensis -V2 -DVERSION="$version" -DSTAGING="$PWD/$stage" -DFILES="$PWD/$files_nsh" \
  -DOUTFILE="$PWD/$setup" "$PWD/packaging/windows/tarivo.nsi"
echo "Making $zip"
rm -f "$zip"
(cd "$build" && zip -qr -X "$(basename "$zip")" "$(basename "$stage")")

for made in "$setup" "$zip"; do
  printf '%s  %s\n' "$(numfmt --to=iec --suffix=B "$(stat -c %s "$made")")" "$made"
done
