#!/usr/bin/env bash
# Checks the formatting, builds Tarivo and runs every test, first in the normal build and then in
# a build with AddressSanitizer and UndefinedBehaviorSanitizer. The same by hand and in CI.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/check-format.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTARIVO_SANITIZE=ON -DTARIVO_BUILD_BENCH=OFF
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs"
