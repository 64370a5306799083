#!/usr/bin/env bash
# Checks the formatting, builds Tarivo and runs every test, first in the normal build and then in
# a build with AddressSanitizer and UndefinedBehaviorSanitizer; then builds the Debian package and
# checks it. The same by hand and in CI.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/check-format.sh
# scripts/check-includes.sh   (turned on once the tree passes)

cmake --preset linux
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake --preset linux-asan
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs"

scripts/package.sh
tests/packaging/package_test.sh
