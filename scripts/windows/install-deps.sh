#!/usr/bin/env bash
# Installs the Debian 12 packages that the Windows build needs on top of scripts/install-deps.sh's:
# the MinGW-w64 cross compilers and zlib, Wine to run the programs, NSIS for the setup program,
# and what build-deps.sh uses to fetch and build the source packages. Idempotent; installing
# needs root, through sudo when run by another user.
set -euo pipefail

WINDOWS_PACKAGES=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev
  wine wine64 nsis
  dpkg-dev xz-utils cmake ninja-build make qt6-base-dev qt6-base-dev-tools googletest
)

missing=()
for package in "${WINDOWS_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "All Windows build dependencies are installed."
  exit 0
fi
as_root=(env DEBIAN_FRONTEND=noninteractive)
[ "$(id -u)" -eq 0 ] || as_root=(sudo "${as_root[@]}")
echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
