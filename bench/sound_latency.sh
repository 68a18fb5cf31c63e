#!/usr/bin/env bash
# RUN-to-sink latency of the window: from the press of RUN to the image's first sound reaching
# the sound server's sink (bench/null_sink.sh). The window (sound_latency_driver, offscreen) is
# started STARTS times (5 by default); in each start RUN is pressed half a second after the window
# is up, then three times more once the last sound has played. Prints the medians: the first RUN
# after start-up, and the later ones.
# The null sink renders ahead and now and then rewinds to take a new sound in, so a later RUN
# lands either after the sink's own lead or at once (its onset then a little before the press);
# a press whose sound never showed prints "none" and stays out of the medians. KEEP=1 keeps the
# presses and onsets.
# Usage: bash bench/sound_latency.sh [path/to/sound_latency_driver]
set -euo pipefail
driver=$(realpath "${1:-build/bench/sound_latency_driver}")
starts=${STARTS:-5}
source "$(dirname "$0")/null_sink.sh"

first=()
later=()
for start in $(seq "$starts"); do
  before=$(grep -c onset "$work/onsets" || true)
  "$driver" 4 500 >"$work/presses" 2>/dev/null
  cat "$work/presses" >>"$work/all_presses"
  sleep 0.3
  keep_start "$start" "$before" "$work/presses"
done
say_medians
