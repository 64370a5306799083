#!/usr/bin/env bash
# Smoke test of the Windows setup program under Wine, on a virtual X screen of its own, in both of
# its kinds of install: for all users (/AllUsers: Program Files, the shared Start menu, HKLM) and
# just for the user (/CurrentUser: %LOCALAPPDATA%\Programs, the user's Start menu, HKCU). Each time
# it installs build-windows/Tarivo-<version>-setup.exe silently, checks the program, the Start-menu
# shortcut (which starts the program in the user's profile) and the uninstall entry, starts the
# installed tarivo.exe with the real windows platform plugin, waiting for its window "Tarivo" and
# closing it (status 0), then uninstalls silently and checks that nothing is left; in the first,
# a file of the user's in the install folder is kept, and only that. Prints PASS or FAIL and the
# time of each step.
#   scripts/windows/smoke.sh [WORKBOOK [QUERY]]
# With a workbook, it also loads that workbook through the window's file dialog, searches for QUERY
# (horses by default), selects a match further down and saves the screen as
# build-windows/smoke-screenshot.png, for a person to look at; then presses Export Results with
# Return and expects the save dialog, with the system's own title. TARIVO_SMOKE_SCALE=1.5 runs the
# program at that scale factor (saving smoke-screenshot@1.5x.png), as on a screen set to 150%.
# The Wine prefix of scripts/windows/wine.sh is kept between runs: Wine's
# first start of a program in a new prefix may scan the host's fonts for minutes; later starts take
# seconds.
# Needs scripts/windows/package.sh to have run, and wine, wine64, Xvfb, xdotool, ImageMagick's
# import and the fonts of scripts/install-deps.sh (scripts/windows/install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."

workbook=${1:-}
query=${2:-horses}
[ -z "$workbook" ] || [ -f "$workbook" ] || { echo "No workbook $workbook" >&2; exit 1; }
version=$(sed -n 's/^project(tarivo VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
setup=build-windows/Tarivo-$version-setup.exe
[ -f "$setup" ] || { echo "No $setup: run scripts/windows/package.sh first" >&2; exit 1; }
for tool in wine wineboot wineserver Xvfb xdotool import; do
  command -v "$tool" >/dev/null ||
    { echo "Missing $tool: run scripts/windows/install-deps.sh" >&2; exit 1; }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarivo-smoke.XXXXXX")
xvfb=
cleanup() {
  [ -z "${WINEPREFIX:-}" ] || wineserver -k 2>/dev/null || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# A screen of its own, on a display number that Xvfb picks free.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
[ -s "$scratch/display" ] || { cat "$scratch/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
DISPLAY=:$(cat "$scratch/display")
export DISPLAY

# The prefix of scripts/windows/wine.sh, kept between runs. Its DLL search path
# is the program's folder alone, so that a DLL missing from the setup program is missed here.
TARIVO_WINDOWS_DEPS=$(bash scripts/windows/build-deps.sh --print-prefix)
source scripts/windows/wine.sh
trap cleanup EXIT
unset WINEPATH
# The real windows platform plugin, whatever the caller's environment says (Wine hands the program
# WINEQT_* as QT_*).
for variable in "${!WINEQT_@}"; do unset "$variable"; done
scale=${TARIVO_SMOKE_SCALE:-}
[ -z "$scale" ] || export WINEQT_SCALE_FACTOR=$scale
# And no menu entries on the host for the shortcut.
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winemenubuilder.exe=d"
# Windows has "Segoe UI", which the window asks for, and "Tahoma", Wine's font for dialogs and
# Qt's default there; Debian's Wine has neither and falls back to DejaVu Math TeX Gyre, in which Qt
# draws no text in a line edit. Stand-ins: Noto Sans, and DejaVu Sans for Tahoma, since Wine names
# Noto's regular face "Noto Sans Regular", a family that Qt does not find.
for font in "Segoe UI=Noto Sans" "Tahoma=DejaVu Sans"; do
  wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "${font%=*}" /d "${font#*=}" /f >/dev/null
done

# The places of each kind of install: set_mode all|user sets install_dir (Windows),
# unix_install_dir, shortcut, uninstall_key and mode (the setup program's switch).
local_app_data=$(winepath -u "$(wine cmd /c echo %LOCALAPPDATA% | tr -d '\r')")
app_data=$(winepath -u "$(wine cmd /c echo %APPDATA% | tr -d '\r')")
set_mode() {
  if [ "$1" = all ]; then
    mode=/AllUsers
    unix_install_dir="$WINEPREFIX/drive_c/Program Files/Tarivo"
    shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Tarivo.lnk"
    uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarivo'
  else
    mode=/CurrentUser
    unix_install_dir="$local_app_data/Programs/Tarivo"
    shortcut="$app_data/Microsoft/Windows/Start Menu/Programs/Tarivo.lnk"
    uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarivo'
  fi
  install_dir=$(winepath -w "$unix_install_dir")
}

failures=0
# step NAME COMMAND...: runs the command, timed, and prints PASS or FAIL with its output.
step() {
  local name=$1 start=$SECONDS
  shift
  if "$@" >"$scratch/out" 2>&1; then
    echo "PASS  $name ($((SECONDS - start)) s)"
  else
    echo "FAIL  $name ($((SECONDS - start)) s)"
    sed 's/^/      /' "$scratch/out"
    failures=$((failures + 1))
  fi
}

install_silently() { wine "$setup" /S "$mode"; }

installed() {
  [ -f "$unix_install_dir/tarivo.exe" ] || { echo "no $unix_install_dir/tarivo.exe"; return 1; }
  [ -f "$shortcut" ] || { echo "no shortcut $shortcut"; return 1; }
  local key
  key=$(wine reg query "$uninstall_key") || { echo "no registry key $uninstall_key"; return 1; }
  for value in "DisplayName.*Tarivo" "DisplayVersion.*$version" "QuietUninstallString.*$mode /S"; do
    grep -q "$value" <<<"$key" || { echo "$key"; echo "no $value in the key"; return 1; }
  done
  # The shortcut's working folder, which Windows expands for whoever starts it (UTF-16 in the
  # file).
  strings -el "$shortcut" | grep -qxF '%USERPROFILE%' ||
    { echo "the shortcut does not start the program in %USERPROFILE%"; return 1; }
  # The other kind of install is not there.
  local other
  [ "$mode" = /AllUsers ] && other="$local_app_data/Programs/Tarivo" ||
    other="$WINEPREFIX/drive_c/Program Files/Tarivo"
  [ ! -e "$other" ] || { echo "installed into $other too"; return 1; }
}

# Starts the installed tarivo.exe and waits for its window; sets pid and window.
start_tarivo() {
  wine "$install_dir\\tarivo.exe" &
  pid=$!
  window=$(timeout 600 xdotool search --sync --name '^Tarivo$' | head -n 1) || true
  [ -n "$window" ] && return 0
  echo "no window named Tarivo appeared"
  kill "$pid"
  return 1
}

# Asks the program's windows to close, as the title bar's X does (taskkill without /f), and
# gives the program's exit status.
close_tarivo() {
  wine taskkill /im tarivo.exe
  wait "$pid"
}

start_and_close() {
  start_tarivo || return 1
  echo "window $window"
  local status=0
  close_tarivo || status=$?
  echo "tarivo.exe ended with status $status"
  [ "$status" = 0 ]
}

# Loads the workbook with the keyboard, as a user would: the Upload Excel button has the focus at
# the start, the file dialog's name box takes a Windows path, Return closes the information box
# and leaves the search field with the focus.
screenshot() {
  local shot=build-windows/smoke-screenshot${scale:+@${scale}x}.png
  rm -f "$shot"
  start_tarivo || return 1
  # With no window manager, the keys go to the window under the pointer.
  xdotool mousemove --window "$window" 550 400
  sleep 1
  xdotool key space
  timeout 30 xdotool search --sync --name '^Select Excel File$' >/dev/null ||
    { echo "no file dialog"; kill "$pid"; return 1; }
  sleep 1
  xdotool type --delay 20 "$(winepath -w "$workbook")"
  xdotool key Return
  timeout 120 xdotool search --sync --name '^Upload Successful$' >/dev/null ||
    { echo "no \"Upload Successful\" box"; kill "$pid"; return 1; }
  sleep 1
  xdotool key Return
  sleep 1
  xdotool type --delay 20 "$query"
  xdotool key Return
  sleep 2
  # From the search field past the check box and two buttons to the list, and down to its second
  # row, which shows the selection's colours and marks.
  xdotool key Tab Tab Tab Tab Down Down
  sleep 1
  import -window root "$shot"
  # Back past Copy Selected to Export Results, which Return presses: the save dialog opens with
  # the system's own title, "Save As" on Windows and "Save" in Wine, and Escape cancels it.
  xdotool key shift+Tab shift+Tab Return
  timeout 30 xdotool search --sync --name '^Save( As)?$' >/dev/null ||
    { echo "Return on Export Results opened no dialog titled \"Save As\""; kill "$pid"; return 1; }
  sleep 1
  xdotool key Escape
  sleep 1
  close_tarivo && [ -s "$shot" ]
}

# The uninstaller copies itself to a temporary folder, starts that copy and returns at once; the
# copy removes the folder last.
uninstall_silently() {
  wine "$install_dir\\uninstall.exe" "$mode" /S
  for _ in $(seq 600); do
    [ -e "$unix_install_dir" ] || return 0
    # A folder that holds a file of the user's stays, with only that file.
    [ -z "$user_file" ] || [ "$(ls -A "$unix_install_dir")" != "$user_file" ] || return 0
    sleep 0.1
  done
  echo "the folder is still there after a minute:"
  ls -A "$unix_install_dir"
  return 1
}

# A file exported into the install folder, which the uninstaller must keep.
keep_a_users_file() { echo "exported" >"$unix_install_dir/$user_file"; }

kept_the_users_file() {
  [ "$(cat "$unix_install_dir/$user_file" 2>/dev/null)" = exported ] ||
    { echo "the user's $user_file is gone"; return 1; }
  rm -f "$unix_install_dir/$user_file"
  rmdir "$unix_install_dir"
}

removed() {
  local left=0
  [ ! -e "$unix_install_dir" ] || { echo "left: $unix_install_dir"; ls -R "$unix_install_dir"; left=1; }
  [ ! -e "$shortcut" ] || { echo "left: $shortcut"; left=1; }
  ! wine reg query "$uninstall_key" >/dev/null 2>&1 || { echo "left: $uninstall_key"; left=1; }
  return $left
}

echo "Wine prefix $WINEPREFIX, display $DISPLAY"
for kind in all user; do
  set_mode $kind
  user_file=
  echo "--- for $([ $kind = all ] && echo "all users" || echo "the user alone") ($mode): $install_dir"
  step "silent install (/S $mode)" install_silently
  step "tarivo.exe, the shortcut and the uninstall entry exist" installed
  step "start: window \"Tarivo\" appears, closes with status 0" start_and_close
  if [ $kind = all ]; then
    step "start again: window \"Tarivo\" appears, closes with status 0" start_and_close
    if [ -n "$workbook" ]; then
      step "build-windows/smoke-screenshot${scale:+@${scale}x}.png: $workbook loaded, \"$query\" searched" \
        screenshot
    fi
    user_file=milk-results.xlsx
    step "a file of the user's in the install folder" keep_a_users_file
  fi
  step "silent uninstall ($mode /S)" uninstall_silently
  if [ -n "$user_file" ]; then
    step "the user's file is kept, alone" kept_the_users_file
  fi
  step "the folder, the shortcut and the uninstall entry are gone" removed
done

if [ $failures -gt 0 ]; then
  echo "FAIL  $failures step(s) failed"
  exit 1
fi
echo "PASS  the setup program installs, starts, closes and uninstalls Tarivo under Wine"
