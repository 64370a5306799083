# Sourced by the Windows scripts: a Wine of Tarivo's own in which the cross-built programs run.
#   source scripts/windows/wine.sh   # the prefix ${XDG_CACHE_HOME:-~/.cache}/tarivo/wine
# One prefix serves the tests and the smoke test: each is about 700 MB, and made once.
# It leaves the prefix made and its server running until the calling script exits, and exports
# WINEPATH so that the programs find the DLLs of build-deps.sh's prefix (TARIVO_WINDOWS_DEPS).
# Wine hands the program no QT_* variable of Linux; WINEQT_QPA_PLATFORM reaches it as
# QT_QPA_PLATFORM, and so on.

export WINEARCH=win64
# Wine writes a file name on Linux in the locale's character set; without UTF-8 (the POSIX locale
# of a bare login or a CI runner) a name in Hindi cannot be made at all.
[ "$(locale charmap 2>/dev/null)" = UTF-8 ] || export LC_ALL=C.UTF-8
export WINEDEBUG=-all
export WINEPREFIX=${XDG_CACHE_HOME:-$HOME/.cache}/tarivo/wine
export WINEPATH=$TARIVO_WINDOWS_DEPS/bin
# No dialog offering to download Mono or Gecko, which the programs do not use.
export WINEDLLOVERRIDES="mscoree,mshtml="

if [ ! -f "$WINEPREFIX/.update-timestamp" ]; then
  echo "Making the Wine prefix $WINEPREFIX (once)"
  mkdir -p "$WINEPREFIX"
  wineboot --init >/dev/null 2>&1
  wineserver -w
fi
# One server for all the programs of the run, rather than one started and stopped by each; it
# answers 2 when one is running already.
wineserver -p || [ $? -eq 2 ]
# Wine's own services start with the first program and outlive it; started here, they hold no
# test's output open, which would keep CTest waiting after the test has finished.
wine cmd /c exit >/dev/null 2>&1 </dev/null
trap 'wineserver -k 2>/dev/null || true' EXIT
