#!/usr/bin/env bash
# Installs what is missing, builds the programs and makes the Debian package
# telvane_<version>_<arch>.deb in this folder; install it with
#   sudo apt install ./telvane_*.deb
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

# Same settings as ./run.sh and the first round of ./test.sh: one build.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTELVANE_WERROR=ON >/dev/null
cmake --build build -j "$(nproc)" --target telvane telvane-check telvane_install_files
rm -rf build/package
cpack --config build/CPackConfig.cmake -B build/package
mv -f build/package/telvane_*.deb .
ls -l telvane_*.deb
