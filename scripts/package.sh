#!/usr/bin/env bash
# Builds Tarivo in Release (build-release/) and makes the Debian package
# build/tarivo_<version>_<arch>.deb with CPack.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset linux-release
cmake --build --preset linux-release -j "$(nproc)"
cpack --preset linux-deb
