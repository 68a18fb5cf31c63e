#!/usr/bin/env bash
# The copy test window on Windows under Wine, from scripts/windows_window.sh while its main window
# runs and has the keyboard (with its folder `work` holding the copy test window's report copy.txt,
# and `probe` the accessibility probe or empty): F11 opens it with every control there, a test is
# started by the space bar and a copy entered with Enter, Stop (reached by Tab) ends the test and
# shows its result and plot (a screenshot, build-windows/copy-plot.png), the Up and Down keys step
# a number, and Escape hides it.
set -euo pipefail
: "${work:?}"
report=$work/copy.txt
fail() {
  echo "copy: $*"
  [ -f "$report" ] && sed 's/^/  /' "$report"
  exit 1
}
patience=300
# shellcheck source=scripts/windows_report.sh
source "$(dirname "$0")/windows_report.sh"

press_until F11 grep -qsx 'visible 1' "$report" || true
wait_for "F11 opened no copy test window" grep -qsx 'visible 1' "$report"
names=(Material Trials Target StopWidth Replays Seed Folder Browse Start Trial PlayAgain Copy Submit Stop Result Plot CopyStatus)
for name in "${names[@]}"; do
  [ "$(line "$name" | awk '{ print $2 }')" = 1 ] || fail "$name missing or hidden"
done
[ "$(focused)" = Start ] || fail "the focus is on $(focused), not Start"
echo "copy: F11 opened it with ${#names[@]} controls, the focus on Start"
probe=${probe:-}
[ -z "$probe" ] || bash "$(dirname "$0")/windows_accessibility.sh" copy "$probe" || fail "controls a screen reader cannot tell apart"

xdotool key space
trial() { [[ "$(shown Trial)" == "Trial 1 of "* ]] && [ "$(focused)" = Copy ]; }
wait_for "Start began no trial: '$(shown Trial)', focus $(focused), status '$(shown CopyStatus)'" trial
echo "copy: Start by the space bar: $(shown Trial) (status: $(shown CopyStatus))"
xdotool type --delay 20 paris
xdotool key Return
second() { [[ "$(shown Trial)" == "Trial 2 of "* ]]; }
wait_for "Enter took no copy: '$(shown Trial)', status '$(shown CopyStatus)'" second
echo "copy: a copy entered by Enter: $(shown Trial)"
# Tab until Stop has the focus, each press waited out; a press a busy machine lost is pressed again.
to_stop() {
  local before
  for _ in 1 2 3 4 5 6; do
    [ "$(focused)" = Stop ] && return 0
    before=$(focused)
    xdotool key Tab
    for _ in $(seq 30); do [ "$(focused)" != "$before" ] && break; sleep 0.1; done
  done
  [ "$(focused)" = Stop ]
}
to_stop || fail "Tab from the copy did not reach Stop (focus $(focused))"
# The space bar again only while Stop still has the focus: once the test ends, Start has it.
ended() { [ "$(focused)" = Start ] && [ -n "$(shown Result)" ]; }
for _ in 1 2 3; do
  [ "$(focused)" = Stop ] && xdotool key space
  for _ in $(seq 50); do ended && break; sleep 0.1; done
  ended && break
done
wait_for "Stop did not end the test: status '$(shown CopyStatus)'" ended
sleep 0.5
import -window root build-windows/copy-plot.png
echo "copy: Stop ended the test: $(shown Result | cut -c1-60)... (plot: build-windows/copy-plot.png)"
# The arrows beside a number step it as a spin box does: Up, then Down twice, in the stopping
# width's box (reached from Start by Shift+Tab), each press waited out and pressed again if lost.
for _ in $(seq 8); do
  [ "$(focused)" = StopWidth ] && break
  before=$(focused)
  xdotool key shift+Tab
  for _ in $(seq 30); do [ "$(focused)" != "$before" ] && break; sleep 0.1; done
done
[ "$(focused)" = StopWidth ] || fail "Shift+Tab from Start did not reach the stopping width (focus $(focused))"
step() {  # KEY TEXT: press KEY until the box shows TEXT
  for _ in 1 2 3; do
    xdotool key "$1"
    for _ in $(seq 30); do [ "$(shown StopWidth)" = "$2" ] && return 0; sleep 0.1; done
  done
  fail "$1 in the stopping width's box gave '$(shown StopWidth)', not '$2'"
}
step Up 0.5
step Down 0
xdotool key Down
sleep 0.5
[ "$(shown StopWidth)" = 0 ] || fail "Down below the stopping width's lowest gave '$(shown StopWidth)'"
echo "copy: Up and Down step the stopping width: 0 -> 0.5 -> 0, and no lower"
xdotool key Escape
wait_for "Escape did not hide the copy test window" grep -qx 'visible 0' "$report"
echo "copy: Escape hid it (status: $(shown CopyStatus))"
