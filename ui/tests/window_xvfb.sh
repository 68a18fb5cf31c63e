#!/usr/bin/env bash
# The program itself on a virtual X display: its window opens at 190, 97 with the outer size
# 658 x 296 and the title "Pelqor" (no window manager, so no frame). Stops every process it
# started.
# Without a display it says so in one line and exits with status 1.
# Usage: window_xvfb.sh <pelqor>
set -euo pipefail
pelqor=$1
source "$(dirname "$0")/../../scripts/xvfb_window.sh"
show_window "$pelqor"
echo "$window"
[[ "$window" == *" 658x296+190+97 "* ]] || { echo "window not at 190, 97 with 658 x 296"; exit 1; }
echo "window at its place and size"

# Without a display: one line that says so, exit 1, no abort.
status=0
said=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$pelqor" 2>&1 >/dev/null) || status=$?
echo "without a display: status $status: $said"
[ "$status" = 1 ] || { echo "status $status, wanted 1"; exit 1; }
[ "$said" = "pelqor: no display could be opened (DISPLAY is not set); the window needs one, pelqor-render works without." ] ||
  { echo "not the one line wanted"; exit 1; }
