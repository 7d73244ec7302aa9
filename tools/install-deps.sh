#!/usr/bin/env bash
# Installs the Debian packages the program, its tests, its tools and its packaging need; skips
# what is there.
set -euo pipefail
packages=(
  build-essential cmake pkg-config git clang-format shellcheck
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libqt6sql6-sqlite libqt6sql6-psql libpq-dev libsqlite3-dev
  postgresql sqlite3 openssl locales
  xvfb xauth xdotool x11-utils openbox
  dpkg-dev librsvg2-bin desktop-file-utils
  clang libclang-rt-14-dev
  fonts-wqy-microhei fonts-liberation2 fontconfig
)
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
# The PostgreSQL suites also run on a database that sorts as en_US.UTF-8 does.
ensure_locale() {
  locale -a 2>/dev/null | grep -qix 'en_US.utf8' && return 0
  echo "Generating the locale en_US.UTF-8"
  $sudo sed -i 's/^# *en_US.UTF-8 UTF-8/en_US.UTF-8 UTF-8/' /etc/locale.gen
  $sudo locale-gen >/dev/null
}
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq || echo "apt-get update failed; trying the package lists at hand" >&2
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
ensure_locale
