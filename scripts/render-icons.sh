#!/usr/bin/env bash
# Renders the icon's PNG sizes from its SVG, into the hicolor tree beside it. Run after editing the
# SVG and commit the PNGs; the packaging test fails while they differ from a fresh rendering.
set -euo pipefail
cd "$(dirname "$0")/.."
icons=packaging/icons/hicolor
for size in 48 128 256; do
  mkdir -p "$icons/${size}x${size}/apps"
  rsvg-convert -w "$size" -h "$size" "$icons/scalable/apps/in.tarivo.Tarivo.svg" \
    -o "$icons/${size}x${size}/apps/in.tarivo.Tarivo.png"
done
