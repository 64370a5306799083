#!/usr/bin/env bash
# Checks the formatting and the include rules, builds Tarivo and runs every test, first in the
# normal build and then in a build with AddressSanitizer and UndefinedBehaviorSanitizer; runs the
# tests of what threads touch under ThreadSanitizer; then builds the Debian package and checks it.
# The same by hand and in CI, except that in CI (CI=true) a compiler warning fails it.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
# In CI a compiler warning fails the build, so that none creeps in; a developer's build, perhaps
# with another compiler that warns about other things, only warns. OFF is passed too, since the
# build folder's cache would keep an ON.
werror=OFF
[ "${CI:-}" = true ] && werror=ON

# Each step's time is printed at the end.
source scripts/step-times.sh

timed "format check" scripts/check-format.sh
timed "include check" scripts/check-includes.sh

timed "configure build/" cmake --preset linux -DTARIVO_WERROR=$werror
timed "build build/" cmake --build build -j "$jobs"
timed "tests in build/" ctest --test-dir build --output-on-failure -j "$jobs"

timed "configure build-asan/" cmake --preset linux-asan -DTARIVO_WERROR=$werror
timed "build build-asan/" cmake --build build-asan -j "$jobs"
timed "tests in build-asan/" ctest --test-dir build-asan --output-on-failure -j "$jobs"

timed "configure build-tsan/" cmake --preset linux-tsan -DTARIVO_WERROR=$werror
timed "build build-tsan/ (threaded tests)" cmake --build --preset linux-tsan -j "$jobs"
timed "threaded tests under ThreadSanitizer" ctest --preset linux-tsan -j "$jobs"

timed "Debian package" scripts/package.sh
timed "Debian package test" tests/packaging/package_test.sh
