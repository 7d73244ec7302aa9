#!/usr/bin/env bash
# Installs the Debian packages the program, its tests, its tools and its packaging need; skips
# what is there.
set -euo pipefail
packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libqt6sql6-sqlite libqt6sql6-psql
  postgresql sqlite3 openssl
  xvfb xauth xdotool x11-utils
  dpkg-dev librsvg2-bin desktop-file-utils
  clang libclang-rt-14-dev
  fonts-wqy-microhei fonts-liberation2 fontconfig
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq || echo "apt-get update failed; trying the package lists at hand" >&2
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
