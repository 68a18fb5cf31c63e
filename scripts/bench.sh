#!/usr/bin/env bash
# Builds Pelqor in Release and runs the benchmarks: the engine's (the longest run on the reference
# and the fast path, each costly stage alone, the filter view; medians of 5 repetitions), then
# pelqor-render against sox as whole processes (bench/compare_sox.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset bench
cmake --build build-bench -j "$(nproc)" --target engine_bench pelqor-render

results=$(mktemp)
trap 'rm -f "$results"' EXIT
./build-bench/bench/engine_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_min_time=0.2 | tee "$results"
# The whole run at the keying limit: fast against reference, median against median, in this run.
awk '/^BM_LongestRun\/0\/real_time_median/ {reference = $2} /^BM_LongestRun\/1\/real_time_median/ {fast = $2}
     END {if (fast > 0) printf "\nLongest run: reference %.1f ms, fast %.1f ms, %.0f times faster\n\n", reference, fast, reference / fast}' \
  "$results"
bash bench/compare_sox.sh build-bench/pelqor-render
