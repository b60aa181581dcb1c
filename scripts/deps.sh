#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs, only those that are missing.
set -euo pipefail
# xdg-utils: xdg-open, what the program opens files and folders with (Help > User Guide, the Open entries).
# fonts-wqy-zenhei: Chinese and Japanese names on screen and in the PDF report (a TrueType font, which the PDF
# writer embeds).
pkgs=(cmake g++ make pkg-config ccache
      qtbase5-dev libqt5serialport5-dev libqt5svg5 libqwt-qt5-dev libopencv-dev
      libxlsxwriter-dev libzip-dev zlib1g-dev libsodium-dev libbackward-cpp-dev libdw-dev
      qt5-image-formats-plugins libbenchmark-dev
      fonts-dejavu-core fonts-wqy-zenhei xdg-utils xvfb xauth poppler-utils
      python3 python3-openpyxl python3-numpy)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
