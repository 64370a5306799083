#!/usr/bin/env bash
# Installs the Debian 12 packages that building, testing, benchmarking, fuzzing and running Tarivo
# need, and any further packages named as arguments (scripts/windows/install-deps.sh names those of
# the Windows build). Idempotent: installs only what is missing, and needs neither root nor sudo
# when nothing is.
# Installing needs root: run by another user it goes through sudo, which may ask for that user's
# password, and without sudo it stops before doing anything, saying how to run it as root.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config git
  libzip-dev zlib1g-dev libisal-dev libexpat1-dev libicu-dev libpcre2-dev nettle-dev liblzma-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev xvfb xauth imagemagick fonts-dejavu-core fonts-noto-core
  clang libclang-rt-14-dev clang-format
  desktop-file-utils appstream xdotool x11-utils libx11-dev librsvg2-bin dbus-daemon at-spi2-core
  python3-openpyxl
)
PACKAGES+=("$@")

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

# sudo drops the environment, so the variable that keeps apt-get from asking questions goes on
# the command line.
as_root=(env DEBIAN_FRONTEND=noninteractive)
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "Installing the missing packages (${missing[*]}) needs root, and sudo is not installed." >&2
    echo "Run this script as root, for example:  su -c 'bash $0'" >&2
    echo "then run the rest as yourself." >&2
    exit 1
  fi
  as_root=(sudo "${as_root[@]}")
  echo "Installing as root through sudo, which may ask for your password."
fi

echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
