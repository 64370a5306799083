#!/bin/sh
# Runs a program on a virtual X screen of its own: on_a_virtual_screen.sh <xvfb-run> <program>
# [arguments…]. The search for a free display starts at a number drawn from the process id, so that
# runs started at the same moment (parallel tests, other builds) do not race for one display; the
# program starts once the display takes connections, which on a busy machine can come after
# xvfb-run has gone on, and the server does not reset (refusing connections a moment) when another
# client, such as the accessibility bus, leaves.
if [ "$1" = "--on-display" ]; then
  shift
  tries=0
  while [ ! -S "/tmp/.X11-unix/X${DISPLAY#:}" ] && [ "$tries" -lt 100 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
  exec "$@"
fi
xvfb_run="$1"
shift
exec "$xvfb_run" -a -n $((100 + $$ % 5000)) -s "-screen 0 1280x1024x24 -noreset" sh "$0" --on-display "$@"
