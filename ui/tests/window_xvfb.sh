#!/usr/bin/env bash
# The program itself on a virtual X display: its window opens at 190, 97 with the outer size
# 658 x 296 and the title "Pelqor" (no window manager, so no frame). Stops every process it
# started.
# Usage: window_xvfb.sh <pelqor>
set -euo pipefail
pelqor=$1
source "$(dirname "$0")/../../scripts/xvfb_window.sh"
show_window "$pelqor"
echo "$window"
[[ "$window" == *" 658x296+190+97 "* ]] || { echo "window not at 190, 97 with 658 x 296"; exit 1; }
echo "window at its place and size"
