#!/usr/bin/env bash
# Makes docs/screenshot.png: Pelqor's window as it opens, on a virtual X display (Xvfb) at
# 96 dpi, cut out of the screen at the window's place; and docs/compare.png: the companion window
# "Compare A and B" after two runs, drawn on the offscreen platform, and docs/compare-band.png:
# its Band page with the pile-up preset. Builds first when needed.
# Usage: scripts/screenshot.sh [build directory, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [ ! -x "$build/pelqor" ] || [ ! -x "$build/tools/compare_screenshot" ]; then
  cmake -S . -B "$build" --preset default
  cmake --build "$build" -j "$(nproc)" --target pelqor compare_screenshot
fi

source scripts/xvfb_window.sh
show_window "$build/pelqor"
sleep 1  # the first paint
mkdir -p docs
# With no window manager the window has no frame: its outer size is its own, 658 x 296.
import -window root -crop 658x296+190+97 +repage docs/screenshot.png
echo "$window"
echo "wrote docs/screenshot.png"
QT_QPA_PLATFORM=offscreen "$build/tools/compare_screenshot" docs/compare.png 2>/dev/null
echo "wrote docs/compare.png"
QT_QPA_PLATFORM=offscreen "$build/tools/compare_screenshot" docs/compare-band.png 3 2>/dev/null
echo "wrote docs/compare-band.png"
