#!/usr/bin/env bash
# Installs the Debian 12 packages that the Windows build needs, together with those of
# scripts/install-deps.sh: the MinGW-w64 cross compilers (posix threads) and MinGW's zlib, Wine to
# run the programs, NSIS and zip for the setup program and the portable zip, and what
# build-deps.sh fetches, unpacks and builds the source packages with. Debian's own Qt provides the
# host tools (moc, rcc, uic).
set -euo pipefail

WINDOWS_PACKAGES=(
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
  wine wine64 nsis zip
  dpkg-dev ninja-build googletest qt6-base-dev-tools
)

exec bash "$(dirname "$0")/../install-deps.sh" "${WINDOWS_PACKAGES[@]}"
