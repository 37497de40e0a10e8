#!/usr/bin/env bash
# Installs what is missing, builds the programs (not the tests), and starts
# the window; without a display it checks the sample capture in the terminal.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

# Same settings as the first round of ./test.sh, so the two share one build.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTELVANE_WERROR=ON >/dev/null
# telvane_install_files: what `cmake --install build` needs besides the programs.
targets=(telvane-check telvane_install_files)
if ninja -C build -t query telvane >/dev/null 2>&1; then
    targets+=(telvane)
fi
cmake --build build -j "$(nproc)" --target "${targets[@]}"

if [ -x build/app/telvane ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    # The window keeps its settings and files in ~/.local/share/telvane, as
    # the installed program started from the menu does.
    exec build/app/telvane --user-data "$@"
fi
if [ -x build/app/telvane ]; then
    echo "No display (DISPLAY and WAYLAND_DISPLAY are empty): the window cannot start here."
fi
sample=resources/samples/dsmr502_sample.p1
echo "Checking the sample capture $sample as (NL) DSMR 5.0.2:"
status=0
build/app/telvane-check --protocol NL:2 "$sample" || status=$?
# The sample's third telegram carries a CRC error on purpose, so the
# checker reports findings (status 1); anything else is a real failure.
if [ "$status" -ne 1 ]; then
    echo "telvane-check ended with status $status" >&2
    exit 1
fi
echo "(status 1: findings in the sample, as intended; see build/app/telvane-check --help)"
