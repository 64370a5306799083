# Sourced by the Windows scripts: a Wine of Tarivo's own in which the cross-built programs run.
#   source scripts/windows/wine.sh <name>   # prefix ${XDG_CACHE_HOME:-~/.cache}/tarivo/wine-<name>
# It leaves the prefix made and its server running until the calling script exits, and exports
# WINEPATH so that the programs find the DLLs of build-deps.sh's prefix (TARIVO_WINDOWS_DEPS).
# Wine hands the program no QT_* variable of Linux; WINEQT_QPA_PLATFORM reaches it as
# QT_QPA_PLATFORM, and so on.

export WINEARCH=win64
export WINEDEBUG=-all
export WINEPREFIX=${XDG_CACHE_HOME:-$HOME/.cache}/tarivo/wine-$1
export WINEPATH=$TARIVO_WINDOWS_DEPS/bin
# No dialog offering to download Mono or Gecko, which the programs do not use.
export WINEDLLOVERRIDES="mscoree,mshtml="

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "Making the Wine prefix $WINEPREFIX (once)"
  mkdir -p "$WINEPREFIX"
  wineboot --init >/dev/null 2>&1
fi
# One server for all the programs of the run, rather than one started and stopped by each.
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
