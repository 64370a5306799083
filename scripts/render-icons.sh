#!/usr/bin/env bash
# Renders the icon's PNG sizes from its SVG, into the hicolor tree beside it, and the Windows icon
# packaging/windows/tarivo.ico (16, 24, 32, 48 and 256 px, each a PNG inside the .ico, as Windows
# reads them since Vista). Run after editing the SVG and commit the results; the packaging test
# fails while the PNGs differ from a fresh rendering. Needs rsvg-convert and Python 3.
set -euo pipefail
cd "$(dirname "$0")/.."
svg=packaging/icons/hicolor/scalable/apps/in.tarivo.Tarivo.svg
icons=packaging/icons/hicolor
for size in 48 128 256; do
  mkdir -p "$icons/${size}x${size}/apps"
  rsvg-convert -w "$size" -h "$size" "$svg" -o "$icons/${size}x${size}/apps/in.tarivo.Tarivo.png"
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
ico_pngs=()
for size in 16 24 32 48 256; do
  rsvg-convert -w "$size" -h "$size" "$svg" -o "$scratch/$size.png"
  ico_pngs+=("$scratch/$size.png")
done
# An .ico is a 6-byte header, one 16-byte entry per image (width and height 0 meaning 256), then the
# images themselves.
python3 - packaging/windows/tarivo.ico "${ico_pngs[@]}" <<'EOF'
import struct, sys
out, paths = sys.argv[1], sys.argv[2:]
images = [open(p, "rb").read() for p in paths]
header = struct.pack("<HHH", 0, 1, len(images))
offset = len(header) + 16 * len(images)
entries, data = b"", b""
for image in images:
    width, height = struct.unpack(">II", image[16:24])  # the PNG's IHDR
    entries += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(image), offset)
    offset += len(image)
    data += image
open(out, "wb").write(header + entries + data)
EOF
