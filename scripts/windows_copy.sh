#!/usr/bin/env bash
# The copy test window on Windows under Wine, from scripts/windows_window.sh while its main window
# runs and has the keyboard (with its folder `work` holding the copy test window's report copy.txt,
# and `probe` the accessibility probe or empty): F11 opens it with every control there, a test is
# started by the space bar and a copy entered with Enter, Stop (reached by Tab) ends the test and
# shows its result and plot (a screenshot, build-windows/copy-plot.png), and Escape hides it.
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
names=(Material Trials Target StopWidth Replays Seed Folder Start Trial PlayAgain Copy Submit Stop Result Plot CopyStatus)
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
xdotool key Tab Tab
on_stop() { [ "$(focused)" = Stop ]; }
wait_for "Tab from the copy did not reach Stop (focus $(focused))" on_stop
xdotool key space
ended() { [ "$(focused)" = Start ] && [ -n "$(shown Result)" ]; }
wait_for "Stop did not end the test: status '$(shown CopyStatus)'" ended
sleep 0.5
import -window root build-windows/copy-plot.png
echo "copy: Stop ended the test: $(shown Result | cut -c1-60)... (plot: build-windows/copy-plot.png)"
xdotool key Escape
wait_for "Escape did not hide the copy test window" grep -qx 'visible 0' "$report"
echo "copy: Escape hid it (status: $(shown CopyStatus))"
