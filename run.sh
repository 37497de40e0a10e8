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
    exec build/app/telvane-check --protocol NL:2 "$sample"
fi
echo "Built into build/: the core library, libKRYPTA.so, the tests and the benchmarks."
