#!/usr/bin/env bash
# Builds Pelqor in Release and runs the benchmarks: the engine's (the longest run on the reference
# and the fast path, each costly stage alone, the filter view; medians of 5 repetitions), then
# pelqor-render against its plain path and sox as whole processes (bench/compare_sox.sh). The machine
# and its load average (which the figures depend on) come first and last.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset bench
cmake --build build-bench -j "$(nproc)" --target engine_bench pelqor-render pelqor-render-plain
echo "Machine: $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1), $(nproc) cores;" \
  "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

results=$(mktemp)
trap 'rm -f "$results"' EXIT
./build-bench/bench/engine_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_min_time=0.2 | tee "$results"
# The whole run at the keying limit: fast against reference, median against median, in this run.
awk '/^BM_LongestRun\/0\/real_time_median/ {reference = $2} /^BM_LongestRun\/1\/real_time_median/ {fast = $2}
     /^BM_FilterView_median/ {view = $2}
     END {if (fast > 0) printf "\nLongest run: reference %.1f ms, fast %.1f ms, %.0f times faster\n", reference, fast, reference / fast
          if (view > 0) printf "Filter view (one slider notification): %.1f us\n\n", view}' \
  "$results"
bash bench/compare_sox.sh build-bench/pelqor-render build-bench/bench/pelqor-render-plain
bash bench/cold_start.sh build-bench/pelqor-render
echo "Load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
