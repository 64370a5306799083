#!/usr/bin/env bash
# Fails, listing the files, when a C++ source differs from what clang-format makes of it.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t sources < <(git ls-files '*.h' '*.cc')
if [ ${#sources[@]} -eq 0 ]; then exit 0; fi
if ! clang-format --dry-run --Werror "${sources[@]}"; then
  echo "Formatting differs from .clang-format: run clang-format -i on the files above." >&2
  exit 1
fi
echo "Formatting matches .clang-format."
