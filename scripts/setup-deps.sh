#!/usr/bin/env bash
# Installs the Debian packages needed to build, run and test Korvella 305.
# Quick no-op when everything is present.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-image-formats-plugins libqt6svg6
  qt6-l10n-tools qt6-translations-l10n libgl-dev
  libsqlite3-dev libssl-dev libzip-dev libdeflate-dev nlohmann-json3-dev libcurl4-openssl-dev
  libxlsxwriter-dev
  libsecret-1-dev gnome-keyring dbus dbus-x11 libglib2.0-bin
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth fonts-dejavu-core
  ccache libcpp-httplib-dev poppler-utils
  file dpkg-dev
  postgresql libpq-dev
  g++-mingw-w64-x86-64-posix
)
# The Debian package (cmake --target package) needs file and dpkg-dev for its library scan.
# Packages only some scripts need are named by them: setup-deps.sh clang libclang-rt-14-dev
PACKAGES+=("$@")

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
