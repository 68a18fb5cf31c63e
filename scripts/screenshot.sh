#!/usr/bin/env bash
# Makes docs/screenshot.png: Pelqor's window as it opens, on a virtual X display (Xvfb) at
# 96 dpi, cut out of the screen at the window's place. Builds first when needed.
# Usage: scripts/screenshot.sh [build directory, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [ ! -x "$build/pelqor" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build "$build" -j "$(nproc)" --target pelqor
fi

work=$(mktemp -d /tmp/pelqor-screenshot.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1024x600x24 -dpi 96 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")
# No sound is played; keep the program away from any sound server.
PULSE_SERVER=unix:/nonexistent XDG_RUNTIME_DIR=$work QT_QPA_PLATFORM=xcb "$build/pelqor" 2>"$work/pelqor.log" &
pids+=($!)
for _ in $(seq 100); do xwininfo -root -tree 2>/dev/null | grep -q '"Pelqor"' && break; sleep 0.1; done
sleep 1  # the first paint
mkdir -p docs
# With no window manager the window has no frame: its outer size is its own, 658 x 296.
import -window root -crop 658x296+190+97 +repage docs/screenshot.png
xwininfo -root -tree | grep '"Pelqor"'
echo "wrote docs/screenshot.png"
