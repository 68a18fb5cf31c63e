#!/usr/bin/env bash
# Sets up, builds and runs every test: the plain build, then the same suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, fuzzing, the engine on Windows (cross-built,
# under Wine) and the installed package. The summary counts each stage beyond ctest as one test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPELQOR_SANITIZE=ON -DPELQOR_BUILD_BENCH=OFF
cmake --build build-sanitize -j "$jobs"

status=0
passed=0
failed=0
# Runs ctest, keeping its log so that the closing summary can count every pass.
run_ctest() {
  local dir=$1
  shift
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@" 2>&1 | tee "$dir/ctest.log" || status=1
  local total failures
  total=$(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "$dir/ctest.log" | tail -n 1)
  failures=$(sed -n 's/.*, \([0-9]*\) tests failed out of .*/\1/p' "$dir/ctest.log" | tail -n 1)
  if [ -z "$total" ]; then status=1; failed=$((failed + 1)); return; fi
  passed=$((passed + total - failures))
  failed=$((failed + failures))
}
echo "== Tests (plain build) =="
run_ctest build
echo "== Tests (AddressSanitizer + UndefinedBehaviorSanitizer) =="
run_ctest build-sanitize -LE slow
echo "== Fuzzing the engine (libFuzzer, AddressSanitizer + UndefinedBehaviorSanitizer, 90 s) =="
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELQOR_FUZZ=ON \
  -DPELQOR_BUILD_UI=OFF -DPELQOR_BUILD_BENCH=OFF
cmake --build build-fuzz -j "$jobs" --target pelqor_fuzz
if bash fuzz/run.sh 90 build-fuzz; then passed=$((passed + 1)); else status=1; failed=$((failed + 1)); fi

echo "== Windows: the engine cross-built with mingw-w64, its tests and renders under Wine =="
if bash scripts/windows.sh check build; then passed=$((passed + 1)); else status=1; failed=$((failed + 1)); fi
echo "== Installed as a desktop application (validators, lintian, the package installed and removed) =="
if bash scripts/package_test.sh build; then passed=$((passed + 1)); else status=1; failed=$((failed + 1)); fi
echo "== Summary (plain tests, sanitizer tests, fuzzing, Windows, package) =="
echo "$passed passed, $failed failed"
exit $status
