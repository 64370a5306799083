#!/bin/sh
# Runs a program with the accessibility bus of the session running: with_accessibility_bus.sh
# <at-spi-bus-launcher> <program> [arguments…]. Meant inside dbus-run-session, on a display.
launcher="$1"
shift
"$launcher" --launch-immediately &
bus=$!
"$@"
status=$?
kill "$bus" 2>/dev/null
wait "$bus" 2>/dev/null
exit "$status"
