#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need.
# Runs as root, or as a user through sudo. Does nothing when all are present.
set -euo pipefail

packages=(cmake g++ make ninja-build pkg-config
          qt6-base-dev qt6-charts-dev qt6-translations-l10n libqt6opengl6-dev libgl-dev libzip-dev zlib1g-dev libgtest-dev
          xvfb xauth fonts-dejavu-core locales iproute2 python3 zip libarchive-tools)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
echo "Installing: ${missing[*]}"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
