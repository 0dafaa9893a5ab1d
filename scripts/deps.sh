#!/usr/bin/env bash
# Installs the Debian 12 packages that are missing. Usage: scripts/deps.sh [build|test]
set -euo pipefail

build_pkgs=(
  cmake ninja-build g++ pkg-config ccache git
  qt6-base-dev qt6-base-dev-tools qt6-base-private-dev qt6-multimedia-dev libgl-dev
  qt6-image-formats-plugins
  libsqlite3-dev libicu-dev libpng-dev libxml2-dev liblz4-dev
  libxcb1-dev libxcb-keysyms1-dev libxcb-xfixes0-dev libxcb-xtest0-dev libx11-dev libx11-xcb-dev
  libxtst-dev libxdamage-dev libxkbcommon-dev libxkbcommon-x11-dev libxi-dev libxcb-xinput-dev
  libatspi2.0-dev at-spi2-core dbus dbus-x11
  libtesseract-dev libleptonica-dev tesseract-ocr-eng
  libgtest-dev libgmock-dev libbenchmark-dev
  libsodium-dev libarchive-dev libcmark-gfm-dev libcmark-gfm-extensions-dev libcbor-dev
  openssl xz-utils
  breeze-icon-theme libqt6svg6
  libsource-highlight-dev libpoppler-qt6-dev
  unicode-data
  sound-theme-freedesktop gstreamer1.0-plugins-base
)
test_pkgs=(
  xvfb openbox trayer xclip xdotool x11-utils x11-xkb-utils imagemagick xterm rxvt-unicode
  fonts-dejavu-core fonts-noto-color-emoji libgtk-3-dev
  syncthing python3
  # a store restored from sqlite3's text dump is a case the store tests make
  sqlite3
  # a test that runs into its time limit prints every thread's stack with it
  gdb
)

want=("${build_pkgs[@]}")
if [ "${1:-build}" = test ]; then
  want+=("${test_pkgs[@]}")
fi

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
