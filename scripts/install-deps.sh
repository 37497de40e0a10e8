#!/usr/bin/env bash
# Installs the Debian packages that building, testing and packaging need (the
# packaging tests use dpkg-dev, file, lintian, desktop-file-utils, appstream,
# man-db, groff-base and bash-completion; scripts/make_icons.sh uses
# librsvg2-bin; the window test reads its PDF report with poppler-utils); does nothing when they are all present.
set -euo pipefail

packages=(
    cmake ninja-build g++ gcc pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev
    libssl-dev
    clang-14 libclang-rt-14-dev
    qt6-base-dev libqt6opengl6-dev libxkbcommon-dev qt6-charts-dev qt6-serialport-dev qt6-multimedia-dev
    qtkeychain-qt6-dev libftdi1-dev libcli11-dev
    fonts-dejavu-core
    gnome-keyring dbus libglib2.0-bin
    dpkg-dev file lintian desktop-file-utils appstream man-db groff-base bash-completion librsvg2-bin
    poppler-utils
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then sudo="sudo"; else
        echo "These packages are missing and installing them needs root: ${missing[*]}" >&2
        exit 1
    fi
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
