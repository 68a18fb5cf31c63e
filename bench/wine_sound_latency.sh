#!/usr/bin/env bash
# RUN-to-sink latency of the Windows window under Wine, as bench/window_sound_latency.sh measures
# the Linux one: pelqor.exe on Xvfb (no window manager), Wine's sound through a PulseAudio server
# of the script's own (bench/null_sink.sh), RUN pressed by its key F5 2 s after the window is up
# and PRESSES-1 times more (4 in all), each after the last sound and 0.7 s of silence; STARTS
# starts (3 by default). Needs the Wine prefix that scripts/windows.sh makes.
# Usage: bash bench/wine_sound_latency.sh [path/to/pelqor.exe] [Linux pelqor-render]
set -euo pipefail
exe=$(realpath "${1:-build-windows/pelqor.exe}")
render=$(realpath "${2:-build/pelqor-render}")
starts=${STARTS:-3}
presses=${PRESSES:-4}
export WINEPREFIX=${WINEPREFIX:-$(realpath "$(dirname "$0")/..")/build-windows/wine}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineserver -w
source "$(dirname "$0")/null_sink.sh"
"$render" -o "$work/default.wav"
gap=$(python3 -c "import os; print(round((os.path.getsize('$work/default.wav') - 44) / 88200 + 0.7, 2))")

Xvfb -displayfd 3 -screen 0 1366x768x24 -dpi 96 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 300); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(cat "$work/display")
trap 'wineserver -k 2>/dev/null || true; cleanup' EXIT

first=()
later=()
for start in $(seq "$starts"); do
  before=$(grep -c onset "$work/onsets" || true)
  : >"$work/presses"
  wine "$exe" >>"$work/wine.log" 2>&1 &
  window=$!
  id=
  for _ in $(seq 600); do
    id=$(xdotool search --onlyvisible --name '^Pelqor$' 2>/dev/null | head -1 || true)
    [ -n "$id" ] && break
    sleep 0.05
  done
  [ -n "$id" ] || { echo "no window appeared" >&2; exit 1; }
  xdotool windowfocus --sync "$id"
  sleep 2
  for press in $(seq "$presses"); do
    echo "press $(date +%s.%N) 0" >>"$work/presses"
    xdotool key F5
    sleep "$gap"
  done
  xdotool key alt+F4
  for _ in $(seq 100); do kill -0 "$window" 2>/dev/null || break; sleep 0.1; done
  wineserver -w
  keep_start "$start" "$before" "$work/presses"
done
say_medians
