#!/usr/bin/env bash
# The copy test window on Windows under Wine, from scripts/windows_window.sh while its main window
# runs and has the keyboard (with its folder `work` holding the copy test window's report copy.txt,
# and `probe` the accessibility probe or empty): F11 opens it with every control there, a test is
# started by the space bar and a copy entered with Enter, and Escape ends the test and hides it.
set -euo pipefail
: "${work:?}"
report=$work/copy.txt
fail() {
  echo "copy: $*"
  [ -f "$report" ] && sed 's/^/  /' "$report"
  exit 1
}
shown() { awk -F'\t' -v n="$1" '{ split($1, f, " ") } f[1] == n { print $2 }' "$report" 2>/dev/null; }
line() { awk -F'\t' -v n="$1" '{ split($1, f, " ") } f[1] == n { print $1 }' "$report" 2>/dev/null; }
focused() { awk '$1 == "focus" { print $2 }' "$report" 2>/dev/null; }
wait_for() {  # DESCRIPTION COMMAND...
  local what=$1
  shift
  for _ in $(seq 300); do "$@" && return 0; sleep 0.1; done
  fail "$what"
}

# As with F9: a key lost while the main window takes the keyboard back is pressed again.
for _ in 1 2 3; do
  xdotool key F11
  for _ in $(seq 50); do grep -qsx 'visible 1' "$report" && break 2; sleep 0.1; done
done
wait_for "F11 opened no copy test window" grep -qsx 'visible 1' "$report"
names=(Material Trials Target StopWidth Replays Seed Folder Start Trial PlayAgain Copy Submit Stop Result CopyStatus)
for name in "${names[@]}"; do
  [ "$(line "$name" | awk '{ print $2 }')" = 1 ] || fail "$name missing or hidden"
done
[ "$(focused)" = Start ] || fail "the focus is on $(focused), not Start"
echo "copy: F11 opened it with ${#names[@]} controls (no plot), the focus on Start"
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
xdotool key Escape
wait_for "Escape did not hide the copy test window" grep -qx 'visible 0' "$report"
echo "copy: Escape ended the test and hid it (status: $(shown CopyStatus))"
