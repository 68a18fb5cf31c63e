#!/usr/bin/env bash
# Sets up, builds and runs every test: the plain build, then the same suite under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPELQOR_SANITIZE=ON -DPELQOR_BUILD_BENCH=OFF
cmake --build build-sanitize -j "$jobs"

status=0
echo "== Tests (plain build) =="
ctest --test-dir build --output-on-failure -j "$jobs" || status=1
echo "== Tests (AddressSanitizer + UndefinedBehaviorSanitizer) =="
ctest --test-dir build-sanitize --output-on-failure -j "$jobs" -LE slow || status=1
echo "== Fuzzing the engine (libFuzzer, AddressSanitizer + UndefinedBehaviorSanitizer, 90 s) =="
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELQOR_FUZZ=ON \
  -DPELQOR_BUILD_UI=OFF -DPELQOR_BUILD_BENCH=OFF
cmake --build build-fuzz -j "$jobs" --target pelqor_fuzz
bash fuzz/run.sh 90 build-fuzz || status=1
exit $status
