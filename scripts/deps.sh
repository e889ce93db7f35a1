#!/usr/bin/env bash
# Installs the Debian packages the build, the programs and the tests need (only
# those that are missing).
set -euo pipefail
packages=(build-essential cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgtest-dev
          libgmock-dev libbenchmark-dev dbus dbus-bin dbus-daemon libglib2.0-bin shared-mime-info fonts-dejavu-core
          clang libclang-rt-14-dev
          # a real X server for the tests that need one (window manager hints, X11 input)
          xvfb xauth xdotool x11-utils
          # Qt Linguist (lupdate, lrelease, qt_add_translations) and Qt's own translations
          qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
          # the add-on's LibreOffice Draw link: the office its tests drive and the UNO SDK it builds with
          libreoffice-draw libreoffice-dev libreoffice-dev-common)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq || true
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
