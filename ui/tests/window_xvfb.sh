#!/usr/bin/env bash
# The program itself on a virtual X display: its window opens at 190, 97 with the outer size
# 658 x 296 and the title "Pelqor" (no window manager, so no frame). Stops every process it
# started.
# Usage: window_xvfb.sh <pelqor>
set -euo pipefail
pelqor=$1
work=$(mktemp -d /tmp/pelqor-window.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1024x600x24 -dpi 96 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")
PULSE_SERVER=unix:/nonexistent XDG_RUNTIME_DIR=$work QT_QPA_PLATFORM=xcb "$pelqor" 2>"$work/pelqor.log" &
pids+=($!)
window=
for _ in $(seq 100); do
  window=$(xwininfo -root -tree 2>/dev/null | grep '"Pelqor": ("pelqor"' || true)
  [ -n "$window" ] && break
  sleep 0.1
done
echo "$window"
[[ "$window" == *" 658x296+190+97 "* ]] || { echo "window not at 190, 97 with 658 x 296"; exit 1; }
echo "window as specified"
