#!/usr/bin/env bash
# Sets up, builds and runs every test: the code's format, the plain build, a data set made on a
# one-node Slurm cluster, the same suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, the sound's hand-over under ThreadSanitizer, fuzzing, the engine on Windows (cross-built,
# under Wine) and the installed package. The summary counts each stage beyond ctest as one test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

cmake --preset default
cmake --build build -j "$jobs"
cmake --preset sanitize
cmake --build build-sanitize -j "$jobs"

status=0
passed=0
failed=0
# Runs one check that is not a ctest suite and counts it as one pass or one failure.
run_check() {
  if "$@"; then passed=$((passed + 1)); else status=1; failed=$((failed + 1)); fi
}
echo "== Format (clang-format, every C++ file) =="
format_check() { git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror && echo "formatted"; }
run_check format_check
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
echo "== A data set made by a one-node Slurm cluster's array job against one process's (slurm-wlm, munge) =="
run_check bash scripts/dataset_slurm.sh build
echo "== Tests (AddressSanitizer + UndefinedBehaviorSanitizer) =="
run_ctest build-sanitize -LE slow
echo "== The sound's hand-over between threads (ThreadSanitizer) =="
run_check bash scripts/tsan.sh
echo "== Fuzzing the engine, set-up files, reports and renders (libFuzzer, AddressSanitizer + UndefinedBehaviorSanitizer, 90 s in all) =="
cmake --preset fuzz
cmake --build build-fuzz -j "$jobs" --target pelqor_fuzzers
run_check bash fuzz/run.sh 90 build-fuzz

echo "== Windows: the engine cross-built with mingw-w64 (64-bit and 32-bit), its tests and renders under Wine =="
# Run as the README gives it, `bash scripts/windows.sh`, in a copy of the sources alone (the
# tracked files and new ones, as they are now, and no build folder: what a fresh clone has), so
# that it must configure and build all it needs itself. The copy stays in build-clean until the
# next run (the screenshots are in its build-windows and build-windows32).
windows_from_clean_copy() {
  rm -rf build-clean
  mkdir build-clean
  git ls-files -z --cached --others --exclude-standard |
    tar --null -T - --ignore-failed-read -cf - 2>/dev/null | tar -xf - -C build-clean
  (cd build-clean && bash scripts/windows.sh)
}
run_check windows_from_clean_copy
echo "== Installed as a desktop application (validators, the package made in a clean clone, lintian, installed and removed) =="
run_check bash scripts/package_test.sh build
echo "== Summary (format, plain tests, Slurm data set, sanitizer tests, ThreadSanitizer, fuzzing, Windows, package) =="
echo "$passed passed, $failed failed"
exit $status
