#!/usr/bin/env bash
# RUN-to-sink latency of the real window as a user meets it: pelqor itself on the xcb platform
# (Xvfb at 96 dpi, no window manager), a PulseAudio server of the script's own (bench/null_sink.sh),
# and RUN pressed by its key (F5, xdotool) 2 s after the window is up, then PRESSES-1 times more
# (4 in all by default), each once the last sound has played out and 0.7 s of silence has
# passed. The window is started STARTS times (5 by default). Prints each start's figures and the
# medians of the first RUN after start-up and of the later ones; a press is timed from just before
# xdotool sends its key.
# PIN=2,3 runs the window under `taskset -c 2,3`. SINK=alone leaves the sink's latency to the
# window's own stream: no other stream keeps it running and the monitor is read with a long
# latency (as a sound card that only Pelqor plays to), so the figures show how far ahead the sink
# renders what the window asks; onsets are then timed to a read of about 0.1 s.
# Usage: bash bench/window_sound_latency.sh [path/to/pelqor]
set -euo pipefail
pelqor=$(realpath "${1:-build/pelqor}")
starts=${STARTS:-5}
presses=${PRESSES:-4}
[ "${SINK:-kept}" = alone ] && export NULL_SINK_ALONE=1
source "$(dirname "$0")/null_sink.sh"
# The image's first sample (-32,208) is the sound's first; how long one image plays, with 0.7 s of
# silence after it.
"$(dirname "$pelqor")/pelqor-render" -o "$work/default.wav"
gap=$(python3 -c "import os; print(round((os.path.getsize('$work/default.wav') - 44) / 88200 + 0.7, 2))")

Xvfb -displayfd 3 -screen 0 1366x768x24 -dpi 96 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 300); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(cat "$work/display") QT_QPA_PLATFORM=xcb
pin=()
[ -z "${PIN:-}" ] || pin=(taskset -c "$PIN")

first=()
later=()
for start in $(seq "$starts"); do
  before=$(grep -c onset "$work/onsets" || true)
  : >"$work/presses"
  "${pin[@]}" "$pelqor" 2>>"$work/pelqor.log" &
  window=$!
  id=
  for _ in $(seq 600); do
    id=$(xdotool search --onlyvisible --name '^Pelqor$' 2>/dev/null | head -1 || true)
    [ -n "$id" ] && break
    sleep 0.05
  done
  [ -n "$id" ] || { echo "no window appeared" >&2; exit 1; }
  # Without a window manager the keyboard goes where the window says.
  xdotool windowfocus --sync "$id"
  sleep 2
  for press in $(seq "$presses"); do
    echo "press $(date +%s.%N) 0" >>"$work/presses"
    xdotool key F5
    sleep "$gap"
  done
  kill "$window"
  wait "$window" 2>/dev/null || true
  cat "$work/presses" >>"$work/all_presses"
  keep_start "$start" "$before" "$work/presses"
done
say_medians
