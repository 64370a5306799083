#!/usr/bin/env bash
# Builds Tarivo for 64-bit Windows with the MinGW-w64 cross compilers, against the libraries that
# scripts/windows/build-deps.sh built, and runs every test under Wine on Qt's offscreen platform.
#   bash scripts/windows/build-deps.sh && bash scripts/windows/test.sh
# Needs the host packages of scripts/windows/install-deps.sh.
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=$(nproc)

TARIVO_WINDOWS_DEPS=$(bash scripts/windows/build-deps.sh --print-prefix)
export TARIVO_WINDOWS_DEPS
if [ ! -f "$TARIVO_WINDOWS_DEPS/.complete" ]; then
  echo "The Windows dependencies are not built; run: bash scripts/windows/build-deps.sh" >&2
  exit 1
fi

# As scripts/test.sh: in CI a warning fails the build; elsewhere, with other compilers, it warns.
werror=OFF
[ "${CI:-}" = true ] && werror=ON
cmake --preset windows-mingw -DTARIVO_WERROR=$werror
cmake --build build-windows -j "$jobs"

# Offscreen on Windows draws with the fonts of one folder, or with none at all: Latin from DejaVu,
# and the Indian scripts of the tests from Noto, as Debian's packages install them.
fonts=build-windows/test-fonts
mkdir -p $fonts
cp /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf \
  /usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf \
  /usr/share/fonts/truetype/noto/NotoSansDevanagari-Bold.ttf \
  /usr/share/fonts/truetype/noto/NotoSansTamil-Regular.ttf $fonts/
export WINEQT_QPA_PLATFORM=offscreen
export WINEQT_QPA_FONTDIR="Z:$(pwd)/$fonts"

source scripts/windows/wine.sh
ctest --preset windows-mingw -j "$jobs"
