#!/usr/bin/env bash
# Builds Tarivo and starts the window.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target tarivo
exec build/app/tarivo
