#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"

if [ -x build/app/telvane ]; then
    exec build/app/telvane "$@"
fi
sample=resources/samples/dsmr502_sample.p1
if [ -x build/app/telvane-check ] && [ -f "$sample" ]; then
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
    exit 0
fi
echo "Built into build/: the core library, libKRYPTA.so, the tests and the benchmarks."
