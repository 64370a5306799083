# Sourced by scripts/test.sh and .ci/run: `timed NAME COMMAND...` runs the command and notes its
# time, wall clock and processor (user and system, its child processes included); when the
# script ends, pass or fail, the steps' times are printed on standard error as a table.
#   source scripts/step-times.sh; timed "Linux build" cmake --build build
step_times=()
timed() {
  local name=$1 status=0 file
  shift
  file=$(mktemp)
  local TIMEFORMAT="%R %U %S"
  # The command keeps the script's standard error (3); only the time's report goes to the file.
  { time "$@" 2>&3; } 3>&2 2>"$file" || status=$?
  # A failing command ends the script (set -e) only here, once its time is noted.
  step_times+=("$(awk -v name="$name" -v status=$status '{
    printf "%7.0f s %7.0f s  %s%s", $1, $2 + $3, name, status ? " (failed)" : "" }' "$file")")
  rm -f "$file"
  return $status
}
print_step_times() {
  [ ${#step_times[@]} -gt 0 ] || return 0
  {
    echo "   wall processor  step"
    printf '%s\n' "${step_times[@]}"
  } >&2
}
trap print_step_times EXIT
