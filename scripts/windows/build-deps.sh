#!/usr/bin/env bash
# Cross-builds Tarivo's Windows dependencies on Debian: Qt 6 (Core, Gui, Widgets, Test and the
# windows and offscreen platform plugins), PCRE2, ICU, libzip, expat, Nettle and GoogleTest, from
# Debian's own source packages, and installs them with MinGW's zlib and C++ runtime DLLs into one
# prefix outside the clone:
#   ${XDG_CACHE_HOME:-~/.cache}/tarivo/windows-deps-<hash of this script and the toolchain file>
# A finished prefix is reused, so the script builds again only when it or the toolchain changes.
# Within a build, each library that finished is kept until its own recipe changes, and a library
# that failed resumes from its build folder on the next run.
#   scripts/windows/build-deps.sh                 builds what is missing, then prints the prefix
#   scripts/windows/build-deps.sh --print-prefix  prints the prefix path only, building nothing
# The host packages it needs are listed in scripts/windows/install-deps.sh.
set -euo pipefail
shopt -s inherit_errexit

script=$(readlink -f "$0")
root=$(cd "$(dirname "$script")/../.." && pwd)
toolchain=$root/cmake/mingw-w64-x86_64.cmake
hash=$(cat "$script" "$toolchain" | sha256sum | cut -c1-12)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/tarivo
prefix=$cache/windows-deps-$hash
# Downloads, build folders and the finished libraries of each step; survives a change of the script.
work=$cache/windows-deps-work
complete=$prefix/.complete
triple=x86_64-w64-mingw32
mingw=/usr/$triple
jobs=$(nproc)

if [ "${1:-}" = --print-prefix ]; then
  echo "$prefix"
  exit 0
fi
if [ $# -gt 0 ]; then
  echo "usage: $0 [--print-prefix]" >&2
  exit 2
fi
if [ -f "$complete" ]; then
  echo "The Windows dependencies are built: $prefix"
  exit 0
fi

missing=()
for tool in $triple-gcc-posix $triple-g++-posix $triple-windres cmake ninja make \
  apt-get dpkg-source /usr/lib/qt6/libexec/moc; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
[ -f $mingw/include/zlib.h ] || missing+=("$mingw/include/zlib.h")
[ -f /usr/src/googletest/CMakeLists.txt ] || missing+=(/usr/src/googletest)
if [ ${#missing[@]} -gt 0 ]; then
  echo "Missing: ${missing[*]}" >&2
  echo "Install the host packages with: bash scripts/windows/install-deps.sh" >&2
  exit 1
fi

heavy() { nice -n 19 "$@"; }

# --- Sources -------------------------------------------------------------------------------------

codename=$(sed -n "s/^VERSION_CODENAME=//p" /etc/os-release)

# Turns the system's deb822 sources into deb-src paragraphs for this release's suites only, so
# other vendors' repositories are left out.
deb822_to_source_paragraphs() {
  awk -v codename="$codename" '
    function this_release(list,   n, parts, i, out) {
      n = split(list, parts, /[ \t]+/); out = ""
      for (i = 1; i <= n; i++)
        if (parts[i] == codename || index(parts[i], codename "-") == 1) out = out " " parts[i]
      return substr(out, 2)
    }
    function flush(   suites) {
      suites = this_release(suites_in)
      if (types ~ /(^| )deb( |$)/ && enabled !~ /^(no|false)$/ && uris != "" && suites != "") {
        printf "Types: deb-src\nURIs: %s\nSuites: %s\n", uris, suites
        if (components != "") printf "Components: %s\n", components
        if (signed != "") printf "Signed-By:%s\n", signed
        print ""
      }
      types = uris = suites_in = components = signed = enabled = field = ""
    }
    /^#/ { next }
    /^[ \t]*$/ { flush(); next }
    /^[ \t]/ { if (field == "signed-by") signed = signed "\n" $0; next }
    {
      field = tolower(substr($0, 1, index($0, ":") - 1)); raw = substr($0, index($0, ":") + 1)
      value = raw; gsub(/^[ \t]+|[ \t]+$/, "", value)
      if (field == "types") types = value
      else if (field == "uris") uris = value
      else if (field == "suites") suites_in = value
      else if (field == "components") components = value
      else if (field == "signed-by") signed = raw
      else if (field == "enabled") enabled = tolower(value)
    }
    END { flush() }
  ' "$@"
}

# The same for the one-line format of sources.list.
list_to_source_paragraphs() {
  awk -v codename="$codename" '
    /^[ \t]*deb[ \t]/ {
      line = $0; sub(/^[ \t]*deb[ \t]+/, "", line); signed = ""
      if (line ~ /^\[/) {
        options = substr(line, 2, index(line, "]") - 2); line = substr(line, index(line, "]") + 1)
        n = split(options, parts, /[ \t]+/)
        for (i = 1; i <= n; i++) if (tolower(parts[i]) ~ /^signed-by=/) signed = substr(parts[i], 11)
      }
      n = split(line, words, /[ \t]+/); k = 0
      for (i = 1; i <= n; i++) if (words[i] != "") w[++k] = words[i]
      if (k < 2 || !(w[2] == codename || index(w[2], codename "-") == 1)) next
      printf "Types: deb-src\nURIs: %s\nSuites: %s\n", w[1], w[2]
      components = ""; for (i = 3; i <= k; i++) components = components " " w[i]
      if (components != "") printf "Components:%s\n", components
      if (signed != "") printf "Signed-By: %s\n", signed
      print ""
    }
  ' "$@"
}

apt_dir=$work/apt
downloads=$work/downloads
# apt with a configuration of its own: the system's apt sources and state are read, never written.
private_apt=(apt-get -q -o "Dir::Etc::SourceList=$apt_dir/sources.sources"
  -o Dir::Etc::SourceParts=/dev/null -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache")
# apt downloads as its own user, who cannot enter a private home folder; as root that is a warning.
[ "$(id -u)" -eq 0 ] && private_apt+=(-o APT::Sandbox::User=root)

fetch_package_lists() {
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$downloads"
  local file
  {
    for file in /etc/apt/sources.list.d/*.sources; do
      [ -f "$file" ] && deb822_to_source_paragraphs "$file"
    done
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -f "$file" ] && list_to_source_paragraphs "$file"
    done
  } >"$apt_dir/sources.sources"
  if ! grep -q '^Types: deb-src' "$apt_dir/sources.sources"; then
    echo "No apt source for Debian '$codename' found in /etc/apt to take source packages from." >&2
    exit 1
  fi
  "${private_apt[@]}" update >"$apt_dir/update.log" 2>&1 || {
    cat "$apt_dir/update.log" >&2
    exit 1
  }
}

# Downloads source package $1 and prints its .dsc file. The newest version is usually the security
# suite's; when the archive does not serve it, the release's own version is taken, and said so.
fetch_source() {
  local package=$1 log=$apt_dir/source-$1.log target dsc
  for target in "$package" "$package/$codename"; do
    dsc=$("${private_apt[@]}" source --print-uris "$target" 2>"$log" |
      sed -n "s/^'[^']*' \([^ ]*\.dsc\) .*/\1/p")
    if [ -n "$dsc" ] &&
      (cd "$downloads" && "${private_apt[@]}" source --download-only "$target") >"$log" 2>&1; then
      [ "$target" = "$package" ] || echo "    $package: building ${dsc%.dsc} instead" >&2
      echo "$downloads/$dsc"
      return
    fi
    [ "$target" = "$package" ] &&
      echo "    $package: ${dsc%.dsc} could not be downloaded: $(grep -m1 '^E:' "$log")" >&2
  done
  cat "$log" >&2
  exit 1
}

# Unpacks .dsc $1 with Debian's patches applied into folder $2, unless a failed run did already,
# whose objects the build then reuses.
unpack() {
  [ -f "$2.unpacked" ] && return
  rm -rf "$2"
  dpkg-source --no-check -x "$1" "$2"
  touch "$2.unpacked"
}

# --- Steps ---------------------------------------------------------------------------------------
# Each step builds in $build and installs into $stage, both its own; $dsc is its source package.

cmake_cross=(cmake -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release)

cmake_build_install() {
  heavy cmake --build "$1" -j "$jobs"
  cmake --install "$1"
}

step_mingw() {
  # MinGW's zlib and the C++ runtime DLLs that every program built here needs, copied from Debian's
  # packages so that the prefix holds all a build links and all a program loads.
  mkdir -p "$stage/include" "$stage/lib/pkgconfig" "$stage/bin"
  cp $mingw/include/zlib.h $mingw/include/zconf.h "$stage/include/"
  cp $mingw/lib/libz.dll.a "$stage/lib/"
  cp $mingw/lib/zlib1.dll "$stage/bin/"
  sed "s|^prefix=.*|prefix=$stage|" $mingw/lib/pkgconfig/zlib.pc >"$stage/lib/pkgconfig/zlib.pc"
  local dll
  for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
    cp "$($triple-g++-posix -print-file-name=$dll)" "$stage/bin/"
  done
}

step_pcre2() {
  unpack "$dsc" "$build/src"
  "${cmake_cross[@]}" -S "$build/src" -B "$build/out" -DCMAKE_INSTALL_PREFIX="$stage" \
    -DBUILD_SHARED_LIBS=ON -DBUILD_STATIC_LIBS=OFF -DPCRE2_BUILD_PCRE2_8=ON \
    -DPCRE2_BUILD_PCRE2_16=OFF -DPCRE2_BUILD_PCRE2_32=OFF -DPCRE2_SUPPORT_JIT=ON \
    -DPCRE2_SUPPORT_UNICODE=ON -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=ON
  # The tests installed beside the library include pcre2_jit_test.exe, JIT's own test.
  cmake_build_install "$build/out"
}

step_expat() {
  unpack "$dsc" "$build/src"
  # Debian's security patches test `#if XML_DTD == 1`, which expat's CMake build defines empty.
  sed -i 's/^#cmakedefine XML_DTD$/#cmakedefine XML_DTD 1/; s/^#cmakedefine XML_NS$/#cmakedefine XML_NS 1/' \
    "$build/src/expat/expat_config.h.cmake"
  [ "$(grep -c '^#cmakedefine XML_\(DTD\|NS\) 1$' "$build/src/expat/expat_config.h.cmake")" -eq 2 ]
  "${cmake_cross[@]}" -S "$build/src/expat" -B "$build/out" -DCMAKE_INSTALL_PREFIX="$stage" \
    -DEXPAT_SHARED_LIBS=ON -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF \
    -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF
  cmake_build_install "$build/out"
}

step_libzip() {
  unpack "$dsc" "$build/src"
  # Deflate is what spreadsheets use; Windows' own cryptography serves encrypted archives.
  "${cmake_cross[@]}" -S "$build/src" -B "$build/out" -DCMAKE_INSTALL_PREFIX="$stage" \
    -DBUILD_SHARED_LIBS=ON -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_COMMONCRYPTO=OFF \
    -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=ON \
    -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
  cmake_build_install "$build/out"
}

step_nettle() {
  unpack "$dsc" "$build/src"
  # The reader decrypts workbooks with MD5, SHA-1 and RC4 alone: no public-key half (which needs
  # GMP), no documentation, and portable C rather than assembly.
  # Debian's patches leave aclocal.m4 newer than what autoconf made of it, so make would run
  # autoheader, which the build does not need.
  touch "$build/src/configure" "$build/src/stamp-h.in" "$build/src/config.h.in"
  mkdir -p "$build/out"
  (cd "$build/out" && "$build/src/configure" --host=$triple --prefix="$stage" \
    --enable-shared --disable-static --disable-public-key --disable-documentation \
    --disable-openssl --disable-assembler CC=$triple-gcc-posix)
  heavy make -C "$build/out" -j "$jobs"
  make -C "$build/out" install
}

step_googletest() {
  # Static, as Debian ships it, so that test programs need no GoogleTest DLLs beside them.
  "${cmake_cross[@]}" -S /usr/src/googletest -B "$build/out" -DCMAKE_INSTALL_PREFIX="$stage" \
    -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -DBUILD_SHARED_LIBS=OFF
  cmake_build_install "$build/out"
}

step_icu() {
  unpack "$dsc" "$build/src"
  local source=$build/src/source
  # ICU's data is packaged by its own tools, so a build for this machine comes first; its data
  # is not needed.
  mkdir -p "$build/native/lib" "$build/native/bin"
  # Only its tools run, on data that they copy and pack, so it is built unoptimized, which
  # compiles in half the time and makes the same files; of the tools, only those the data needs.
  (cd "$build/native" && CC=gcc CXX=g++ CFLAGS=-O0 CXXFLAGS=-O0 "$source/configure" \
    --disable-tests --disable-samples --disable-extras --disable-icuio --disable-layoutex)
  heavy make -C "$build/native" -j "$jobs" all-local
  for folder in stubdata common i18n tools/toolutil tools/icupkg tools/pkgdata; do
    heavy make -C "$build/native/$folder" -j "$jobs"
  done
  # Tarivo uses ICU for character properties and case mapping, which are compiled into the
  # library, and for converters, which are data: of the 31 MB of data, only the converters and
  # their alias table are kept. icupkg expects the items in a file to be named after the file,
  # so both copies keep ICU's name.
  local data=$source/data/in/icudt72l.dat full=$build/full/icudt72l.dat
  mkdir -p "$build/full" "$build/trimmed"
  [ -f "$full" ] || cp "$data" "$full"
  (cd "$build/native" && LD_LIBRARY_PATH=lib bin/icupkg -l "$full") |
    grep -v -e '\.cnv$' -e '^cnvalias\.icu$' >"$build/data-removed.txt"
  (cd "$build/native" && LD_LIBRARY_PATH=lib bin/icupkg -r "$build/data-removed.txt" "$full" \
    "$build/trimmed/icudt72l.dat")
  mv "$build/trimmed/icudt72l.dat" "$data"
  mkdir -p "$build/cross/lib" "$build/cross/bin"
  (cd "$build/cross" && "$source/configure" --host=$triple --with-cross-build="$build/native" \
    --prefix="$stage" --disable-tools --disable-tests --disable-samples --disable-extras \
    --disable-icuio --disable-layoutex --with-data-packaging=library \
    CC=$triple-gcc-posix CXX=$triple-g++-posix)
  # Tarivo links the common library alone (icuuc and its data); the i18n library, half of ICU,
  # is not built for Windows.
  heavy make -C "$build/cross" -j "$jobs" all-local
  for folder in stubdata common data; do
    heavy make -C "$build/cross/$folder" -j "$jobs"
    make -C "$build/cross/$folder" install
  done
  make -C "$build/cross" install-local
}

step_qt() {
  unpack "$dsc" "$build/src"
  # Programs built against this Qt go through its qt-cmake, which reads the toolchain file Qt was
  # configured with; a copy in the prefix keeps the prefix independent of the clone.
  mkdir -p "$stage/share/tarivo"
  cp "$toolchain" "$stage/share/tarivo/"
  # A save dialog without a title of its own shows the system's ("Save As"): Qt would set an
  # empty one, leaving the title bar and the taskbar button blank.
  local helpers=$build/src/src/plugins/platforms/windows/qwindowsdialoghelpers.cpp
  grep -q 'if (!title.isEmpty()) m_fileDialog->SetTitle' "$helpers" ||
    sed -i 's|^    m_fileDialog->SetTitle(reinterpret_cast<const wchar_t \*>(title.utf16()));|    if (!title.isEmpty()) m_fileDialog->SetTitle(reinterpret_cast<const wchar_t *>(title.utf16()));|' \
      "$helpers"
  grep -q 'if (!title.isEmpty()) m_fileDialog->SetTitle' "$helpers"
  # Only the parts of Qt that Tarivo and its tests use are built: the widgets, dialogs, text
  # formats and calendars that neither shows are left out.
  local unused=(mdiarea calendarwidget datetimeedit dial lcdnumber fontcombobox fontdialog
    colordialog wizard graphicsview columnview undoview keysequenceedit splashscreen
    commandlinkbutton toolbox datawidgetmapper tablewidget treewidget listwidget
    errormessage progressdialog syntaxhighlighter textbrowser dockwidget
    textodfwriter textmarkdownreader textmarkdownwriter pdf movie sessionmanager systemtrayicon
    undocommand undostack undogroup gif jalalicalendar hijricalendar islamiccivilcalendar
    sharedmemory systemsemaphore)
  local off=() feature
  for feature in "${unused[@]}"; do off+=("-DFEATURE_$feature=OFF"); done
  # Debian's source lacks the Wintab headers, hence no tablet events. Direct2D stays on because
  # Qt 6.4's windows plugin assumes it together with DirectWrite 3; only Direct2D 1.1's separate
  # platform plugin is left out. The offscreen plugin needs FreeType on Windows. OpenGL goes
  # through its configure input: FEATURE_opengl=OFF alone leaves dynamic OpenGL on, which the
  # windows plugin then fails to compile.
  "${cmake_cross[@]}" -S "$build/src" -B "$build/out" -DCMAKE_INSTALL_PREFIX="$stage" \
    -DCMAKE_TOOLCHAIN_FILE="$stage/share/tarivo/$(basename "$toolchain")" \
    "${off[@]}" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DINPUT_opengl=no -DFEATURE_vulkan=OFF -DFEATURE_dbus=OFF -DFEATURE_sql=OFF \
    -DFEATURE_network=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF \
    -DFEATURE_xml=OFF -DFEATURE_icu=OFF -DFEATURE_testlib=ON -DFEATURE_tabletevent=OFF \
    -DFEATURE_direct2d=ON -DFEATURE_direct2d1_1=OFF -DFEATURE_jpeg=OFF \
    -DFEATURE_freetype=ON -DFEATURE_system_freetype=OFF -DFEATURE_harfbuzz=ON \
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_png=ON -DFEATURE_system_png=OFF \
    -DFEATURE_system_pcre2=OFF -DFEATURE_system_zlib=ON
  cmake_build_install "$build/out"
}

# --- Driver --------------------------------------------------------------------------------------

# Source package of each step ("" for none), in build order: the quick ones first, so that a
# missing tool shows at once, and Qt, the long one, last.
steps=(mingw: pcre2:pcre2 expat:expat libzip:libzip nettle:nettle googletest: icu:icu qt:qt6-base)
describe() {
  case $1 in
    mingw) echo "zlib and the C++ runtime DLLs (from $(dpkg-query -W -f='${Package} ${Version}, ' \
      libz-mingw-w64-dev gcc-mingw-w64-x86-64-posix-runtime mingw-w64-x86-64-dev | sed 's/, $//'))" ;;
    googletest) dpkg-query -W -f='GoogleTest (from /usr/src/googletest, ${Version})' googletest ;;
    *) echo "$1 (Debian source $(basename "$2" .dsc))" ;;
  esac
}

# A failing step ends the script inside the redirection that collects its times, so the report
# goes to a copy of the script's own standard error.
exec 4>&2
current=
report_failure() {
  [ $? -ne 0 ] && [ -n "$current" ] || return 0
  {
    echo "Building $current failed. The end of its log, $build/step.log:"
    tail -n 40 "$build/step.log"
    echo "The next run resumes in $build; delete that folder to start $current over."
  } >&4
}
trap report_failure EXIT

mkdir -p "$work"
exec 9>"$work/lock"
if ! flock -n 9; then
  echo "Another build-deps.sh is building in $work; wait for it to finish." >&2
  exit 1
fi

started=$SECONDS
echo "Building the Windows dependencies into $prefix"
echo "Downloads, logs and build folders: $work"
fetch_package_lists
mkdir -p "$work/stage" "$work/build"
stages=()
for entry in "${steps[@]}"; do
  name=${entry%%:*}
  package=${entry#*:}
  dsc=
  [ -z "$package" ] || dsc=$(fetch_source "$package")
  what=$(describe "$name" "$dsc")
  # A step is built again when its recipe, the toolchain or its source changes.
  key=$( (declare -f "step_$name" cmake_build_install unpack && cat "$toolchain" && echo "$what") |
    sha256sum | cut -c1-12)
  stage=$work/stage/$name-$key
  build=$work/build/$name
  stages+=("$stage")
  if [ -s "$stage/.built" ]; then
    echo "==> $what: built before"
    continue
  fi
  echo "==> $what"
  rm -rf "$stage"
  mkdir -p "$stage" "$build"
  current=$name
  # Bash's time counts the CPU time of every process the step ran, compilers included.
  TIMEFORMAT="%R %U %S"
  { time { (step_"$name") >>"$build/step.log" 2>&1; }; } 2>"$build/times"
  current=
  mv "$build/times" "$stage/.built"
  awk '{ printf "    %.0f s, CPU %.0f s\n", $1, $2 + $3 }' "$stage/.built"
  rm -rf "$build"
  find "$work/stage" -maxdepth 1 -name "$name-*" ! -path "$stage" -exec rm -rf {} +
done

echo "==> Assembling $prefix"
rm -rf "$prefix"
mkdir -p "$prefix"
# Hard links: the prefix costs no second copy of the steps' files; sed -i below writes new files.
for stage in "${stages[@]}"; do
  cp -al "$stage/." "$prefix/"
done
rm -f "$prefix/.built"
# Installed text files (pkg-config, CMake and ICU's configuration) name each step's own folder.
for stage in "${stages[@]}"; do
  grep -rlIF "$stage" "$prefix" | while read -r file; do sed -i "s|$stage|$prefix|g" "$file"; done
done
# What Tarivo's build, tests and package take from the prefix.
for file in bin/qt-cmake bin/Qt6Core.dll bin/Qt6Gui.dll bin/Qt6Widgets.dll bin/Qt6Test.dll \
  plugins/platforms/qwindows.dll plugins/platforms/qoffscreen.dll \
  plugins/styles/qwindowsvistastyle.dll bin/libpcre2-8.dll bin/icuuc72.dll bin/icudt72.dll \
  bin/libzip.dll bin/libexpat-1.dll bin/libnettle-8.dll bin/zlib1.dll bin/libstdc++-6.dll bin/libgcc_s_seh-1.dll \
  bin/libwinpthread-1.dll lib/libgtest.a lib/libgmock.a lib/cmake/GTest/GTestConfig.cmake \
  lib/pkgconfig/libpcre2-8.pc lib/pkgconfig/icu-uc.pc lib/pkgconfig/libzip.pc \
  lib/pkgconfig/expat.pc lib/pkgconfig/nettle.pc lib/pkgconfig/zlib.pc; do
  if [ ! -f "$prefix/$file" ]; then
    echo "The build installed no $file into $prefix." >&2
    exit 1
  fi
done
{
  echo "step wall-seconds user-seconds system-seconds"
  for stage in "${stages[@]}"; do
    name=$(basename "$stage")
    echo "${name%-*} $(cat "$stage/.built")"
  done
} >"$prefix/build-times.txt"
touch "$complete"
for old in "$cache"/windows-deps-*; do
  case $old in "$prefix" | "$work") ;; *) echo "Not used by this script, removable: $old" ;; esac
done
elapsed=$((SECONDS - started))
printf 'Done in %d min %d s: %s (%s)\n' $((elapsed / 60)) $((elapsed % 60)) "$prefix" \
  "$(du -sh "$prefix" | cut -f1)"
