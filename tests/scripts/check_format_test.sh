#!/usr/bin/env bash
# Tests which files scripts/check-format.sh checks, in a git work tree and in a source archive
# without .git, and that it fails, saying so, when it cannot list the sources or finds none. Each
# case runs a copy of the script in a small tree of its own, with the project's .clang-format.
set -euo pipefail

project="$(cd "$(dirname "$0")/../.." && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

formatted='int answer() { return 42; }'
misformatted='int   answer( ) {return 42;}'

# put TREE FILE TEXT: writes TEXT, and a newline, to TREE/FILE.
put() {
  mkdir -p "$(dirname "$1/$2")"
  printf '%s\n' "$3" >"$1/$2"
}

# The trees the cases run in, each made in the folder given.
archive_formatted() { put "$1" core/good.cc "$formatted" && put "$1" core/good.h "$formatted"; }
archive_misformatted() { put "$1" core/good.cc "$formatted" && put "$1" app/bad.cc "$misformatted"; }
archive_with_build_folders() {
  put "$1" core/good.cc "$formatted"
  put "$1" build/generated.cc "$misformatted"
  put "$1" build-asan/generated.h "$misformatted"
  put "$1" fuzz-out/crash.cc "$misformatted"
}
archive_without_sources() { put "$1" README.md "Tarivo"; }
git_tracked_misformatted() {
  put "$1" core/good.cc "$formatted" && put "$1" app/bad.cc "$misformatted"
  git -C "$1" init -q && git -C "$1" add core app
}
git_untracked_misformatted() {
  put "$1" core/good.cc "$formatted" && git -C "$1" init -q && git -C "$1" add core
  put "$1" scratch.cc "$misformatted"
}
git_broken() { put "$1" core/good.cc "$formatted" && put "$1" .git "gitdir: $1/nowhere"; }

# check NAME STATUS LINES...: makes the tree NAME (the function above, dashes for underscores) with
# the script and .clang-format in it, runs the script there and expects the exit status STATUS
# and, among the lines it prints (stdout and stderr), every one of LINES.
check() {
  local name=$1 status=$2
  shift 2
  local tree="$work/$name" got_status=0 got_output line missing=()
  mkdir -p "$tree/scripts"
  cp "$project/scripts/check-format.sh" "$tree/scripts/"
  cp "$project/.clang-format" "$tree/"
  "${name//-/_}" "$tree"
  got_output=$("$BASH" "$tree/scripts/check-format.sh" 2>&1) || got_status=$?
  for line in "$@"; do
    grep -qxF -- "$line" <<<"$got_output" || missing+=("$line")
  done
  if [ "$got_status" != "$status" ] || [ ${#missing[@]} -ne 0 ]; then
    echo "FAIL: $name"
    echo "  status $got_status, expected $status"
    echo "  output:"; echo "$got_output" | sed 's/^/    /'
    [ ${#missing[@]} -eq 0 ] || printf '  missing line: %s\n' "${missing[@]}"
    failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
}

no_git="No .git here: checking every .h and .cc file outside the build folders."
differs="Formatting differs from .clang-format: run clang-format -i on the files above."

#     name                         status lines expected in the output
check archive-formatted            0      "$no_git" "Formatting of 2 files matches .clang-format."
check archive-misformatted         1      "$no_git" "$differs"
check archive-with-build-folders   0      "$no_git" "Formatting of 1 file matches .clang-format."
check archive-without-sources      1      "$no_git" \
  "No C++ sources found in $work/archive-without-sources, so nothing was checked."
check git-tracked-misformatted     1      "$differs"
check git-untracked-misformatted   0      "Formatting of 1 file matches .clang-format."
check git-broken                   1      \
  "Cannot list the sources with git (see above), so nothing was checked."

# The misformatted file is named, wherever it lies.
for name in archive-misformatted git-tracked-misformatted; do
  output=$("$BASH" "$work/$name/scripts/check-format.sh" 2>&1) || true
  if ! grep -q '^app/bad.cc:' <<<"$output"; then
    echo "FAIL: $name does not name app/bad.cc"
    failures=$((failures + 1))
  fi
done

if [ "$failures" -ne 0 ]; then
  echo "$failures case(s) failed"
  exit 1
fi
