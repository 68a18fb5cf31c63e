#!/usr/bin/env bash
# Enter-to-sink latency of the copy test's window: from the Enter that enters a trial's copy to
# the next trial's first sound reaching the sound server's sink (bench/null_sink.sh). The main
# window (copy_latency_driver, offscreen) is started STARTS times (3 by default); each start opens
# Tools -> Copy test..., starts a test of seed 7 and enters ENTERS copies (5 by default), each once
# its trial has been heard and 0.7 s has passed. Prints each start's figures and their median.
# The null sink renders ahead and now and then rewinds to take a new sound in, so a figure can
# land a little early; a trial whose sound never showed prints "none" and stays out of the
# median. KEEP=1 keeps the presses and onsets.
# Usage: bash bench/copy_latency.sh [path/to/copy_latency_driver]
set -euo pipefail
driver=$(realpath "${1:-build/bench/copy_latency_driver}")
starts=${STARTS:-3}
enters=${ENTERS:-5}
source "$(dirname "$0")/null_sink.sh"

all=()
for start in $(seq "$starts"); do
  before=$(grep -c onset "$work/onsets" || true)
  "$driver" "$enters" "$work/results-$start" 7 >"$work/presses" 2>>"$work/driver.log"
  cat "$work/presses" >>"$work/all_presses"
  sleep 0.3
  mapfile -t figures < <(press_figures "$before" "$work/presses")
  echo "start $start: Enter to sink ${figures[*]} ms"
  mapfile -t -O "${#all[@]}" all < <(heard "${figures[@]}" 2>/dev/null)
done
[ "${#all[@]}" -gt 0 ] || { echo "no trial seen at the sink" >&2; exit 1; }
echo "Enter to the next trial's sound: median $(median "${all[@]}") ms of ${#all[@]} seen"
