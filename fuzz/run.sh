#!/usr/bin/env bash
# Runs every fuzz target in turn on a copy of its seed corpus (fuzz/corpus/TARGET/), sharing the
# time between them, and fails on any finding: a crash, a sanitizer report, a broken invariant, a
# hang or running out of memory. The targets must be built first (see fuzz/CMakeLists.txt).
# Usage: bash fuzz/run.sh [SECONDS] [BUILD_DIR] [WORKERS]
#   SECONDS  the whole time, shared out below (default 90)
#   WORKERS  libFuzzer's worker processes for each target (default: half the cores this process
#            may run on, at least 1 and at most 8, so that a shared machine keeps cores for the rest)
# Findings are kept in BUILD_DIR/fuzz-findings/TARGET/, each target's log in BUILD_DIR/fuzz-TARGET.log.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-90}
build=${2:-build-fuzz}
cores=$(nproc) # the cores this process may run on (taskset, a container's CPU set)
default_workers=$((cores / 2))
((default_workers < 1)) && default_workers=1
((default_workers > 8)) && default_workers=8
workers=${3:-$default_workers}
if ! [[ $workers =~ ^[1-9][0-9]*$ ]]; then
  echo "fuzz/run.sh: WORKERS must be a whole number of 1 or more, not '$workers'" >&2
  exit 2
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Each target: its share of the time (in sixths), its corpus, its longest input, its dictionary,
# and how much it favours fast inputs. The engine and the render get the larger shares: their
# inputs reach far more code than a set-up file's reading, which runs thousands of times faster.
# The engine's costly inputs are runs at the keying limit, which it favours less; the render's
# are the set-ups that render at all, which it must not.
targets=(
  "pelqor_fuzz 2 engine 128 fuzz/pelqor.dict 1"
  "pelqor_render_fuzz 2 render 4096 fuzz/setup.dict 0"
  "pelqor_setup_fuzz 1 setup 4096 fuzz/setup.dict 0"
  "pelqor_report_fuzz 1 report 4096 fuzz/setup.dict 0"
)
status=0
for entry in "${targets[@]}"; do
  read -r target share corpus max_len dict by_time <<<"$entry"
  time=$((seconds * share / 6))
  ((time < 1)) && time=1
  cp -r "fuzz/corpus/$corpus" "$work/$corpus"
  findings="$build/fuzz-findings/$target"
  mkdir -p "$findings"
  log="$build/fuzz-$target.log"
  # Fork mode ignores hangs and out-of-memory unless told otherwise. A run at the keying limit
  # takes a few seconds under the sanitizers; a minute for one input is a hang.
  found=0
  "$build/fuzz/$target" -fork="$workers" -max_total_time="$time" -max_len="$max_len" -timeout=60 \
    -ignore_timeouts=0 -ignore_ooms=0 -rss_limit_mb=2048 -entropic_scale_per_exec_time="$by_time" \
    -dict="$dict" -artifact_prefix="$findings/" "$work/$corpus" >"$log" 2>&1 || found=$?
  executions=$(grep -oE '^#[0-9]+: ' "$log" | tail -1 | tr -dc '0-9')
  echo "fuzzing $target: ${executions:-0} executions in about ${time} s with $workers workers (log: $log)"
  if ((found != 0)); then
    status=$found
    echo "fuzzing $target found a fault (exit $found); the input is in $findings/:"
    grep -E 'invariant broken|ERROR: |SUMMARY: |Test unit written|runtime error' "$log" | head -20
  fi
done
exit $status
