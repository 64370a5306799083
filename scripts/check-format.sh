#!/usr/bin/env bash
# Fails, listing the files, when a C++ source differs from what clang-format makes of it. The
# sources are the .h and .cc files that git tracks or, in a copy without .git (a source archive),
# every .h and .cc file outside the build folders. Fails, saying why, when it cannot list them or
# finds none, so that a check of nothing never passes.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -e .git ]; then
  if ! listing=$(git ls-files -- '*.h' '*.cc'); then
    echo "Cannot list the sources with git (see above), so nothing was checked." >&2
    exit 1
  fi
else
  echo "No .git here: checking every .h and .cc file outside the build folders."
  # The build folders are those .gitignore names; they hold generated code.
  listing=$(find . \( -path './build*' -o -path ./fuzz-out \) -prune -o \
    -type f \( -name '*.h' -o -name '*.cc' \) -printf '%P\n' | LC_ALL=C sort)
fi
sources=()
[ -n "$listing" ] && mapfile -t sources <<<"$listing"
if [ ${#sources[@]} -eq 0 ]; then
  echo "No C++ sources found in $PWD, so nothing was checked." >&2
  exit 1
fi

if ! clang-format --dry-run --Werror "${sources[@]}"; then
  echo "Formatting differs from .clang-format: run clang-format -i on the files above." >&2
  exit 1
fi
files="files"
[ ${#sources[@]} -eq 1 ] && files="file"
echo "Formatting of ${#sources[@]} $files matches .clang-format."
