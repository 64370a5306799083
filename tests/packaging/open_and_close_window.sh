#!/usr/bin/env bash
# Starts a program on the current X display, waits for its window named NAME, checks the window's
# class and icon, closes the window with CLOSE_WINDOW (close_window.cc, built) and succeeds when
# the program then ends with status 0.
# Usage: open_and_close_window.sh CLOSE_WINDOW NAME WM_CLASS COMMAND [ARGUMENT...]   (under xvfb-run)
set -uo pipefail
close_window=$1 name=$2 wm_class=$3
shift 3

# Qt would draw off screen where the environment says so, and no window would appear.
env -u QT_QPA_PLATFORM "$@" &
pid=$!

fail() {
  echo "FAIL: $*" >&2
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  exit 1
}

# The bounds only keep a broken program from hanging the test; they are not measured.
window=$(timeout 60 xdotool search --sync --name "^${name}\$" | head -n 1)
[ -n "$window" ] || fail "no window named \"$name\" appeared"
echo "window \"$name\": $window"

class=$(xprop -id "$window" WM_CLASS)
echo "$class"
[[ $class == *", \"$wm_class\"" ]] || fail "the window's class is not \"$wm_class\""
icon=$(xprop -id "$window" -notype _NET_WM_ICON | head -c 200)
[[ $icon == "_NET_WM_ICON ="* ]] || fail "the window has no icon: $icon"

"$close_window" "$window" || fail "could not ask the window to close"
for _ in $(seq 200); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "the program still runs after its window was closed"
wait "$pid"
status=$?
[ "$status" -eq 0 ] || fail "the program ended with status $status"
echo "closed; the program ended with status 0"
