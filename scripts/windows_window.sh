#!/usr/bin/env bash
# The window on Windows under Wine, on a virtual X display (Xvfb at 96 dpi, no window manager):
# every control within 2 pixels of its place in the layout table (the table the Linux window's
# tests check the Qt window against), a screenshot, then RUN A, RUN B, Play A and the bad-input
# table driven by clicks and keys (xdotool), with the texts of the error boxes compared with
# those of the Linux window. Needs WINEPREFIX set up; called by scripts/windows.sh.
# Given the Linux renderer, the sound that reaches a PulseAudio server of the check's own through
# Wine's audio driver is compared with the renderer's images of the same settings
# (scripts/windows_sound_compare.py). With a dpi other than 96 (Windows' display scaling, set in
# the Wine prefix for this run), only the places and the screenshot.
# Usage: scripts/windows_window.sh PELQOR.EXE SCREENSHOT.png [DPI [LINUX-PELQOR-RENDER]]
set -euo pipefail
exe=$1
shot=$2
dpi=${3:-96}
render=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/pelqor-wine-window.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  # The prefix's server and desktop belong to this display: they end with it.
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
# A server still running from the last program would show this one on that program's display.
wineserver -w
trap cleanup EXIT
fail() {
  [ -z "${PELQOR_WINDOW_KEEP:-}" ] || cp -r "$work" "$PELQOR_WINDOW_KEEP"
  echo "window: $*"
  [ -f "$work/layout.txt" ] && sed 's/^/  /' "$work/layout.txt" | head -80
  exit 1
}

if [ "$dpi" != 96 ]; then
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  trap 'cleanup; wine reg delete "HKCU\\Control Panel\\Desktop" /v LogPixels /f >/dev/null 2>&1; wineserver -w' EXIT
  wineserver -w  # the server that `reg` started has no display: the window must not join it
fi
Xvfb -displayfd 3 -screen 0 1600x900x24 -dpi "$dpi" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 300); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=:$(cat "$work/display")

# The sound server: a null sink in the images' own format, recorded from its monitor.
if [ "$dpi" = 96 ] && [ -n "$render" ] && command -v pulseaudio >/dev/null; then
  mkdir -p "$work/runtime"
  chmod 700 "$work/runtime"
  export XDG_RUNTIME_DIR=$work/runtime PULSE_RUNTIME_PATH=$work/runtime PULSE_SERVER=unix:$work/native
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --log-target=file:"$work/pulse.log" \
    -L "module-null-sink sink_name=pelqor_null rate=44100 channels=1 format=s16le" \
    -L "module-native-protocol-unix socket=$work/native auth-anonymous=1" -L "module-always-sink" &
  pids+=($!)
  for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  pactl set-default-sink pelqor_null
  parec --latency-msec=20 -d pelqor_null.monitor --format=s16le --rate=44100 --channels=1 --raw \
    >"$work/recording.raw" &
  recorder=$!
  pids+=($recorder)
  for _ in $(seq 100); do [ -s "$work/recording.raw" ] && break; sleep 0.1; done
  "$render" --power 5 -o "$work/a.wav"
  "$render" --test B --power 7 -o "$work/b.wav"
else
  render=
fi
# How long an image plays, with a second to spare.
lasts() { echo $(($(stat -c %s "$1") / 88200 + 1)); }

started=$(date +%s.%N)
wine "$exe" --dump-layout "Z:$work/layout.txt" --dump-compare "Z:$work/compare.txt" --dump-copy "Z:$work/copy.txt" \
  --error-log "Z:$work/errors.txt" \
  >"$work/wine.log" 2>&1 &
wine=$!
pids+=($wine)
for _ in $(seq 300); do [ -s "$work/layout.txt" ] && break; sleep 0.1; done
[ -s "$work/layout.txt" ] || fail "no window appeared: $(cat "$work/wine.log")"
echo "window: shown after $(echo "$(date +%s.%N) - $started" | bc | cut -c1-4) s"

# Each control as the window placed it against the layout: position always, size unless the
# control sizes itself to its text (as the Linux window's tests compare them); and every control
# inside the client area, none cut off.
awk -F'\t' 'NR == 1 { print "window: " $0; split($0, w, " "); cw = w[10]; ch = w[11]; next }
  /^(focus|sound|menu) / { next }
  { split($1, f, " "); n = f[1]
    dl = f[5] - f[10]; dt = f[6] - f[11]; dw = f[4] ? 0 : f[7] - f[12]; dh = f[4] ? 0 : f[8] - f[13]
    worst = 0
    for (d in a) delete a[d]
    a[1] = dl; a[2] = dt; a[3] = dw; a[4] = dh
    for (i = 1; i <= 4; i++) { v = a[i] < 0 ? -a[i] : a[i]; if (v > worst) worst = v }
    if (worst > max) max = worst
    if (worst > 2) { bad++; print "window: " n " off by " dl " " dt " " dw " " dh }
    if (f[5] + f[7] > cw || f[6] + f[8] > ch) { bad++; print "window: " n " cut off by the client area " cw "x" ch }
    # A caption of fixed size is drawn whole in its box (the window font is fitted to them).
    if (f[2] == "StaticText" && f[3] && !f[4] && f[14] > f[7]) {
      bad++; print "window: " n "'"'"'s caption is cut: " f[14] " px of text in a box " f[7] " px wide" }
    count++ }
  END { printf "window: %d controls, largest offset %d px\n", count, max; exit bad > 0 }' "$work/layout.txt" ||
  fail "controls away from their places, or captions cut"

# The menu as laid out, each command with its keys beside it (after a tab), as in the Linux window.
menu=$(awk '$1 == "menu" { sub(/^menu /, ""); print }' "$work/layout.txt")
expected_menu=$(printf '%s\n' Exit '' '' ' > Pelqor' Help 'Help > Vad är detta' 'Help > About...' \
  $'Help > Keyboard shortcuts...\tF1' Tools $'Tools > Compare A and B...\tF9' $'Tools > Copy test...\tF11' \
  'www.qx9qqq.example')
[ "$menu" = "$expected_menu" ] || fail "the menu shows $(printf '%q' "$menu")"
echo "window: the menu as laid out, F1, F9 and F11 beside their commands"

read -r _ _ _ _ fx fy fw fh _ _ _ ox oy _ < <(head -1 "$work/layout.txt" | sed 's/origin//')
import -window root -crop "${fw}x${fh}+${fx}+${fy}" +repage "$shot"
echo "window: screenshot $shot (${fw}x${fh})"
# The control's line in the latest report: kind, visibility, rectangle and what it shows.
shown() { awk -F'\t' -v n="$1" '{ split($1, f, " ") } f[1] == n { print $2 }' "$work/layout.txt"; }
wait_shown() {  # NAME TEXT
  for _ in $(seq 100); do [ "$(shown "$1")" = "$2" ] && return 0; sleep 0.1; done
  fail "$1 shows '$(shown "$1")', not '$2'"
}
click() {
  read -r x y < <(awk -F'\t' -v n="$1" -v ox="$ox" -v oy="$oy" '{ split($1, f, " ") }
    f[1] == n { print ox + f[5] + int(f[7] / 2), oy + f[6] + int(f[8] / 2) }' "$work/layout.txt")
  xdotool mousemove "$x" "$y" click 1
}
type_into() {  # NAME TEXT
  click "$1"
  xdotool key End shift+Home BackSpace
  [ -z "$2" ] || xdotool type --delay 20 -- "$2"
  wait_shown "$1" "$2"
}
errors() { [ -f "$work/errors.txt" ] && wc -l <"$work/errors.txt" || echo 0; }
# The program's windows on the screen: the main window, and an error box while one is shown.
windows() { xdotool search --onlyvisible --name '^Pelqor$' 2>/dev/null | wc -l; }
wait_windows() {  # COUNT
  for _ in $(seq 100); do [ "$(windows)" = "$1" ] && return 0; sleep 0.1; done
  fail "$(windows) windows named Pelqor on the screen, not $1"
}

# A long power text pushes its test's gain label right rather than under it: RUN B at 100000 W
# ("100000 W" reaches the gain's place at every scale, shot beside the screenshot), then B at
# POWER again, and the test TEST (A or B) selected.
long_power() {  # POWER TEST
  click TestButton2
  wait_shown RunButton1 "RUN B"
  type_into PWREdit1 100000
  click RunButton1
  wait_shown Label3 "100000 W"
  read -r power_right gain_left < <(awk -F'\t' '{ split($1, f, " ") } f[1] == "Label3" { r = f[5] + f[7] }
    f[1] == "Label4" { l = f[5] } END { print r, l }' "$work/layout.txt")
  ((gain_left > power_right)) || fail "'100000 W' (to x $power_right) runs into '0 dB' (from x $gain_left)"
  import -window root -crop "${fw}x${fh}+${fx}+${fy}" +repage "${shot%.png}-long-power.png"
  type_into PWREdit1 "$1"
  click RunButton1
  wait_shown Label3 "$1 W"
  [ "$2" = B ] || { click TestButton1 && wait_shown RunButton1 "RUN A"; }
  echo "window: '100000 W' ends at x $power_right, '0 dB' pushed to x $gain_left"
  [ "$(errors)" = 0 ] || fail "error boxes: $(cat "$work/errors.txt")"
}
if [ "$dpi" != 96 ]; then
  long_power 100 A
  xdotool key alt+F4
  for _ in $(seq 100); do kill -0 "$wine" 2>/dev/null || break; sleep 0.1; done
  exit 0
fi

type_into PWREdit1 5
click RunButton1
wait_shown Label1 "5 W"
[ -z "$render" ] || sleep "$(lasts "$work/a.wav")"
click TestButton2
wait_shown RunButton1 "RUN B"
type_into PWREdit1 7
click RunButton1
wait_shown Label3 "7 W"
[ -z "$render" ] || sleep "$(lasts "$work/b.wav")"
click PlayButton1
sleep "$([ -z "$render" ] && echo 1 || lasts "$work/a.wav")"
# How the window's sound output says the last sound fared: heard (3) with a sound server, no
# output (4) without one.
outcome=$([ -n "$render" ] && echo 3 || echo 4)
for _ in $(seq 150); do
  played=$(awk '$1 == "sound" { print $2 }' "$work/layout.txt")
  [ "$played" = "$outcome" ] && break
  sleep 0.1
done
[ "$played" = "$outcome" ] || fail "Play A's sound ended as $played, not $outcome"
[ "$(errors)" = 0 ] || fail "error boxes: $(cat "$work/errors.txt")"
[ "$(windows)" = 1 ] || fail "$(windows) windows named Pelqor on the screen"
echo "window: power set, RUN A, RUN B and Play A without an error box"
if [ -n "$render" ]; then
  kill "$recorder"
  wait "$recorder" 2>/dev/null || true
  # Wine's audio driver hands the samples on at 44.1 kHz mono as they are (no resampling); on a
  # busy machine its output may run dry for a moment, which leaves a gap or a skip.
  python3 "$here/windows_sound_compare.py" "$work/recording.raw" "$work/a.wav" "$work/b.wav" "$work/a.wav" |
    sed 's|^.*/|window: sound of |' || fail "the sound heard is not RUN A, RUN B and Play A"
fi
long_power 7 B

# Bad input: the texts of the Linux window's error boxes for the same input (the bad-input table).
cases=(
  "PWREdit1|100W|'100W' is not a valid floating point value.|7"
  "PWREdit1|-5|Invalid floating point operation.|7"
  "Edit2|1e39|Floating point overflow.|0"
  "CWSpeed|fast|'fast' is not a valid integer value.|150"
  "CWSpeed|5|CW speed 5 is out of range: use 11 letters per minute or more.|150"
  "QRMpedit|-0.5|Invalid floating point operation.|100"
)
differ=0
for case in "${cases[@]}"; do
  IFS='|' read -r field text expected good <<<"$case"
  before=$(errors)
  type_into "$field" "$text"
  click RunButton1
  for _ in $(seq 100); do [ "$(errors)" -gt "$before" ] && break; sleep 0.1; done
  got=$(tail -1 "$work/errors.txt" 2>/dev/null || true)
  if [ "$got" = "$expected" ]; then
    echo "same:   $field '$text': $got"
  else
    echo "DIFFER: $field '$text': '$got', Linux '$expected'"
    differ=$((differ + 1))
  fi
  # The box is on the screen and has the keyboard: Enter closes it.
  wait_windows 2
  xdotool key Return
  wait_windows 1
  type_into "$field" "$good"
done
((differ == 0)) || fail "$differ error boxes differ from Linux's"

# The keyboard: the tab order of the layout, forth and back, and the shortcuts.
focused() { awk '$1 == "focus" { print $2 }' "$work/layout.txt"; }
wait_focus() {
  for _ in $(seq 100); do [ "$(focused)" = "$1" ] && return 0; sleep 0.1; done
  fail "the focus is on $(focused), not $1"
}
click BandwidthBar
wait_focus BandwidthBar
for next in CWpitch RunButton1 FilterBox VolymBar1; do
  xdotool key Tab
  wait_focus "$next"
done
xdotool key shift+Tab
wait_focus FilterBox
xdotool key ctrl+t
wait_shown RunButton1 "RUN A"
type_into PWREdit1 9
xdotool key F5
wait_shown Label1 "9 W"
xdotool key F1
for _ in $(seq 100); do xdotool search --onlyvisible --name '^Keyboard shortcuts$' >/dev/null 2>&1 && break; sleep 0.1; done
xdotool search --onlyvisible --name '^Keyboard shortcuts$' >/dev/null 2>&1 || fail "F1 showed no list of shortcuts"
# The whole list, the Compare window's keys included, as the Linux window shows it.
probe=$(dirname "$exe")/accessibility_probe.exe
if [ -f "$probe" ]; then
  list=$(wine "$probe" --window 'Keyboard shortcuts' 2>/dev/null | tr -d '\r')
  for line in "F1: This list of keyboard shortcuts" "F9: Open the Compare window" "F11: Open the copy test" \
    "In the Compare window:" "Ctrl+3: Play X (blind test)" "Ctrl+0: Stop the sound that plays"; do
    grep -qF -- "$line" <<<"$list" || fail "the shortcut list has no '$line': $list"
  done
fi
xdotool key Return
for _ in $(seq 100); do xdotool search --onlyvisible --name '^Keyboard shortcuts$' >/dev/null 2>&1 || break; sleep 0.1; done
echo "window: Tab and Shift+Tab in the layout's order; Ctrl+T, F5 and F1 do what they say"

# The menu: Help's "About..." shows the about window, which Escape hides; Help's demonstration
# sets the noise to 30 and the bandwidth to 50 and runs. "Help" is the bar's third item.
visible() { xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }
help_item() {  # how many items down
  xdotool mousemove $((ox + 70)) $((oy - 10)) click 1
  sleep 0.5
  for _ in $(seq "$1"); do xdotool key Down; done
  xdotool key Return
}
help_item 2
for _ in $(seq 50); do visible '^QX9QQQ HAM software$' && break; sleep 0.1; done
visible '^QX9QQQ HAM software$' || fail "About... showed no about window"
xdotool key Escape
for _ in $(seq 50); do visible '^QX9QQQ HAM software$' || break; sleep 0.1; done
visible '^QX9QQQ HAM software$' && fail "Escape did not hide the about window"
help_item 3
for _ in $(seq 50); do visible '^Keyboard shortcuts$' && break; sleep 0.1; done
visible '^Keyboard shortcuts$' || fail "Help's Keyboard shortcuts... showed no list"
xdotool key Return
for _ in $(seq 50); do visible '^Keyboard shortcuts$' || break; sleep 0.1; done
help_item 1
wait_shown Noise1 30
wait_shown BandwidthBar 50
echo "window: Help's About... and Escape, its Keyboard shortcuts..., and the demonstration from the menu"

# What a screen reader finds and hears (scripts/windows_accessibility.sh) is asked by a probe built
# beside the window; an installed window has none.
probe=$(dirname "$exe")/accessibility_probe.exe
[ -f "$probe" ] || probe=
# The companion window (scripts/windows_compare.sh), opened by F9 and driven by keys; with the
# probe, also as a screen reader finds and hears it.
export work ox oy render probe
bash "$here/windows_compare.sh" || fail "the companion window"
click PWREdit1  # the keyboard back to the main window
# The copy test window (scripts/windows_copy.sh), opened by F11.
bash "$here/windows_copy.sh" || fail "the copy test window"
click PWREdit1
# The main window's controls' roles, names and values, then the announcements of a run, a stop,
# the test switched and a sound played (to its end where a sound server hears it).
if [ -n "$probe" ]; then
  bash "$here/windows_accessibility.sh" tree "$probe" || fail "controls a screen reader cannot tell apart"
  said() { bash "$here/windows_accessibility.sh" said "$probe" "$1" || fail "no announcement '$1'"; }
  test=$(shown RunButton1 | cut -c5)
  other=$([ "$test" = A ] && echo B || echo A)
  xdotool key F5
  said "Test $test made, no overload"
  xdotool key F8
  said "Sound stopped"
  xdotool key ctrl+t
  said "Test $other selected"
  xdotool key F6
  said "Playing test A"
  [ -z "$render" ] || said "Test A played"
fi

# Closed as a user closes it; the program ends.
xdotool key alt+F4
for _ in $(seq 100); do kill -0 "$wine" 2>/dev/null || break; sleep 0.1; done
kill -0 "$wine" 2>/dev/null && fail "still running after Alt+F4"
echo "window: closed by Alt+F4"

# The renderer's --play through the same output: it returns once the image has been heard; with
# no sound server at all (and no other device), it says so and plays nothing.
if [ -n "$render" ]; then
  renderer=$(dirname "$exe")/pelqor-render.exe
  parec --latency-msec=20 -d pelqor_null.monitor --format=s16le --rate=44100 --channels=1 --raw >"$work/play.raw" &
  recorder=$!
  pids+=($recorder)
  for _ in $(seq 100); do [ -s "$work/play.raw" ] && break; sleep 0.1; done
  started=$(date +%s.%N)
  wine "$renderer" --play --text QX9QQQ --power 50 -o "Z:$work/play.wav" >/dev/null 2>&1 || fail "--play failed"
  took=$(echo "$(date +%s.%N) - $started" | bc)
  sleep 0.2
  kill "$recorder"
  wait "$recorder" 2>/dev/null || true
  python3 "$here/windows_sound_compare.py" "$work/play.raw" "$work/play.wav" | sed 's|^.*/|window: --play: |' ||
    fail "--play was not heard as its image"
  echo "window: --play returned after $(echo "$took" | cut -c1-4) s"
  said=$(PULSE_SERVER=unix:/nonexistent/pelqor wine "$renderer" --play --text E -o "Z:$work/e.wav" 2>&1 |
    grep -c "no sound output; nothing was played." || true)
  [ "$said" = 1 ] || fail "--play without a sound server did not say so"
  echo "window: --play without a sound server: no sound output; nothing was played."
fi
