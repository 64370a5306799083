#!/usr/bin/env bash
# Builds Tarivo and starts the window.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset linux
cmake --build build -j "$(nproc)" --target tarivo
exec build/app/tarivo
