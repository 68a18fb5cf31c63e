#!/usr/bin/env bash
# Runs the fuzz target for a bounded time on a copy of the seed corpus, one worker per core, and
# fails on any finding: a crash, a sanitizer report, a broken invariant, a hang or running out of
# memory. The target must be built first (see fuzz/CMakeLists.txt).
# Usage: bash fuzz/run.sh [SECONDS] [BUILD_DIR]    Findings are kept in BUILD_DIR/fuzz-findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-90}
build=${2:-build-fuzz}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r fuzz/corpus "$work/corpus"
mkdir -p "$build/fuzz-findings"

# Fork mode ignores hangs and out-of-memory unless told otherwise. A run at the keying limit takes
# a few seconds under the sanitizers; a minute for one input is a hang.
status=0
"$build/fuzz/pelqor_fuzz" -fork="$(nproc)" -max_total_time="$seconds" -max_len=128 -timeout=60 \
  -ignore_timeouts=0 -ignore_ooms=0 -rss_limit_mb=2048 -entropic_scale_per_exec_time=1 \
  -dict=fuzz/pelqor.dict -artifact_prefix="$build/fuzz-findings/" "$work/corpus" >"$build/fuzz.log" 2>&1 ||
  status=$?

executions=$(grep -oE '^#[0-9]+: ' "$build/fuzz.log" | tail -1 | tr -dc '0-9')
echo "fuzzing: ${executions:-0} executions in about ${seconds} s (log: $build/fuzz.log)"
if ((status != 0)); then
  echo "fuzzing found a fault (exit $status); the input is in $build/fuzz-findings/:"
  grep -E 'invariant broken|ERROR: |SUMMARY: |Test unit written' "$build/fuzz.log" | head -20
fi
exit $status
