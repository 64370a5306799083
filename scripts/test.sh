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

scripts/check-format.sh
scripts/check-includes.sh

cmake --preset linux -DTARIVO_WERROR=$werror
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake --preset linux-asan -DTARIVO_WERROR=$werror
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs"

cmake --preset linux-tsan -DTARIVO_WERROR=$werror
cmake --build --preset linux-tsan -j "$jobs"
ctest --preset linux-tsan -j "$jobs"

scripts/package.sh
tests/packaging/package_test.sh
