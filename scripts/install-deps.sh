#!/usr/bin/env bash
# Installs the Debian 12 packages that building, testing, benchmarking, fuzzing and running Tarivo
# need. Idempotent: installs only what is missing, asks nothing, uses sudo when not root.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config git
  libzip-dev zlib1g-dev libexpat1-dev libicu-dev libpcre2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev xvfb xauth imagemagick fonts-dejavu-core fonts-noto-core
  clang libclang-rt-14-dev clang-format
  desktop-file-utils appstream xdotool x11-utils libx11-dev librsvg2-bin
  python3-openpyxl
)

missing=()
for package in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "All build dependencies are installed."
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
