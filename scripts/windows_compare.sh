#!/usr/bin/env bash
# The companion window "Compare A and B" on Windows under Wine, from scripts/windows_window.sh
# while its main window runs (on its display, with its folder `work` holding the main window's
# report layout.txt and the companion window's compare.txt, and the client area's origin ox oy):
# F9 opens it with every control in place, RUN A and RUN B fill its figures, and a blind test of
# eight trials is driven by keys alone to its verdict. With `probe` (win/accessibility_probe.exe),
# the window is also walked as a screen reader finds it, and its status line is heard to announce
# Play A by Ctrl+1, the blind test's start and its verdict.
set -euo pipefail
: "${work:?}" "${ox:?}" "${oy:?}"
report=$work/compare.txt
fail() {
  echo "compare: $*"
  [ -f "$report" ] && grep -v '^row ' "$report" | sed 's/^/  /' | head -60
  exit 1
}
# shellcheck source=scripts/windows_report.sh
source "$(dirname "$0")/windows_report.sh"
cell() {  # TABLE ROW COLUMN (2 the name, 3 A, 4 B)
  awk -F'\t' -v t="$1" -v r="$2" -v c="$3" '{ split($1, f, " ") } f[1] == "row" && f[2] == t && f[3] == r { print $c }' \
    "$report" 2>/dev/null
}
is_shown() { [ "$(shown "$1")" = "$2" ]; }
is_focus() { [ "$(focused)" = "$1" ]; }
enabled() { [ "$(line "$1" | awk '{ print $4 }')" = "$2" ]; }
# Tab until NAME has the keyboard, a key at a time once the report shows where the last one went.
tab_to() {
  local before
  # Under Wine the keyboard now and then ends up with no window after a probe's run (the report
  # says "focus -"): given back to the window once, and said, rather than tabbing into nothing.
  if [ "$(focused)" = - ]; then
    echo "compare: the keyboard was in no window before Tab to $1; the window activated"
    xdotool search --onlyvisible --name '^Compare A and B$' windowactivate --sync 2>/dev/null || true
    for _ in $(seq 40); do [ "$(focused)" != - ] && break; sleep 0.05; done
  fi
  for _ in $(seq 60); do
    [ "$(focused)" = "$1" ] && return 0
    before=$(focused)
    xdotool key Tab
    for _ in $(seq 40); do [ "$(focused)" != "$before" ] && break; sleep 0.05; done
  done
  fail "Tab never reached $1"
}
main_shown() { awk -F'\t' -v n="$1" '{ split($1, f, " ") } f[1] == n { print $2 }' "$work/layout.txt"; }

press_until F9 test -s "$report" || true
wait_for "F9 opened no companion window" test -s "$report"
wait_for "the companion window is not shown" grep -qx 'visible 1' "$report"
xdotool search --onlyvisible --name '^Compare A and B$' >/dev/null || fail "no window titled 'Compare A and B'"

# Every control the window binds is there and on the screen (the status line, never drawn, is there
# hidden), with the captions the Qt window has.
names=(Settings Figures PlayA PlayB Stop MatchLoudness Playing Progress Time SaveA SaveB SameNoise Saved SaveSetUp
  OpenSetUp SetUpResult FadingA QrmFadingA FadingB QrmFadingB FadingSeed ReceiverFilterA CwCentreA CwWidthA CwShapeA
  AgcA CwResponseA ReceiverFilterB CwCentreB CwWidthB CwShapeB AgcB CwResponseB Trials Start PlayX XIsA XIsB Trial
  Result)
missing=0
for name in "${names[@]}"; do
  visible=$(line "$name" | awk '{ print $3 }')
  [ "$visible" = 1 ] || { echo "compare: $name missing or hidden"; missing=$((missing + 1)); }
done
((missing == 0)) || fail "$missing controls missing"
[ -n "$(line CompareStatus)" ] || fail "no status line"
for pair in "PlayA|Play A" "PlayB|Play B" "Stop|Stop" "SaveA|Save A..." "SaveB|Save B..." "SaveSetUp|Save set-up..." \
  "OpenSetUp|Open set-up..." "Start|Start" "PlayX|Play X" "XIsA|X is A" "XIsB|X is B" "Trials|16"; do
  IFS='|' read -r name text <<<"$pair"
  is_shown "$name" "$text" || fail "$name shows '$(shown "$name")', not '$text'"
done
is_shown MatchLoudness checked || fail "Match loudness is not on"
if ! { enabled PlayX 0 && enabled XIsA 0; }; then fail "the answers act before a blind test"; fi
rows=$(grep -c '^row Settings ' "$report")
figures=$(grep -c '^row Figures ' "$report")
echo "compare: F9 opened it with ${#names[@]} controls, $rows setting rows and $figures figure rows; the focus on $(focused)"
probe=${probe:-}
if [ -n "$probe" ]; then
  bash "$(dirname "$0")/windows_accessibility.sh" compare "$probe" || fail "controls a screen reader cannot tell apart"
fi
said() { [ -z "$probe" ] || bash "$(dirname "$0")/windows_accessibility.sh" said "$probe" "$1" --compare ||
  fail "no announcement '$1'"; }

# Runs made with the window open are measured: RUN A (F5 in the main window), then RUN B.
mx=$(awk -F'\t' '{ split($1, f, " ") } f[1] == "PWREdit1" { print f[5] + int(f[7] / 2) }' "$work/layout.txt")
my=$(awk -F'\t' '{ split($1, f, " ") } f[1] == "PWREdit1" { print f[6] + int(f[8] / 2) }' "$work/layout.txt")
xdotool mousemove $((ox + mx)) $((oy + my)) click 1
[ "$(main_shown RunButton1)" = "RUN A" ] || xdotool key ctrl+t
xdotool key F5
measured() { [[ "$(cell Figures 0 3)" == *dB ]]; }
wait_for "RUN A left the figures at '$(cell Figures 0 3)'" measured
xdotool key ctrl+t F5
measured_b() { [[ "$(cell Figures 0 4)" == *dB ]]; }
wait_for "RUN B left the figures at '$(cell Figures 0 4)'" measured_b
echo "compare: after RUN A and RUN B, $(cell Figures 0 2): A $(cell Figures 0 3), B $(cell Figures 0 4)"
grep -q $'\t.*, differs' "$report" && echo "compare: differing rows say so: $(grep $'^row Settings' "$report" | grep ', differs' | cut -f2 | paste -sd, -)"

# The blind test by keys: F9 gives the window the keyboard back, Tab goes through its controls to
# the trials.
xdotool key F9
in_window() { [ -n "$(focused)" ] && [ "$(focused)" != - ]; }
wait_for "F9 did not give the companion window the keyboard" in_window
xdotool key ctrl+1
said "Playing test A"
xdotool key ctrl+0
tab_to Trials
xdotool key End shift+Home 8
wait_for "the trials show '$(shown Trials)', not 8" is_shown Trials 8
xdotool key Tab
wait_for "Tab from the trials went to $(focused), not Start" is_focus Start
xdotool key space
wait_for "Start began no test: '$(shown Trial)' '$(shown Result)'" is_shown Trial "Trial 1 of 8"
if ! { enabled Start 0 && enabled XIsA 1; }; then fail "Start and the answers did not change places"; fi
echo "compare: Start by the space bar: $(shown CompareStatus)"
said "Blind test started. Trial 1 of 8"
xdotool key ctrl+3
# With a sound server X plays, named neither A nor B.
x_playing() { is_shown Playing "Playing X"; }
[ -z "${render:-}" ] || wait_for "Ctrl+3 played no X: '$(shown Playing)'" x_playing
for trial in $(seq 2 8); do
  xdotool key ctrl+shift+a
  wait_for "after an answer the trial is '$(shown Trial)'" is_shown Trial "Trial $trial of 8"
done
xdotool key ctrl+shift+b
verdict() { [[ "$(shown Result)" == *" of 8 correct, p "* ]]; }
wait_for "no verdict: '$(shown Result)'" verdict
is_shown Trial "" || fail "the trial still shows '$(shown Trial)'"
if ! { enabled Start 1 && enabled XIsA 0; }; then fail "Start did not come back after the verdict"; fi
[[ "$(shown CompareStatus)" == "Blind test done: "* ]] || fail "the verdict was not announced: '$(shown CompareStatus)'"
said "$(shown CompareStatus)"
echo "compare: eight answers by Ctrl+Shift+A and B: $(shown Result)"
# Once X has played out, nothing plays and the progress bar is drawn empty: no pixel of its
# fill colour (blue) left of X's moving block.
patience=300 wait_for "after the blind test '$(shown Playing)' plays" is_shown Playing "Nothing plays"
sleep 0.5
read -r _ _ _ _ px py pw ph < <(line Progress)
read -r _ cx cy < <(grep '^origin ' "$report")
import -window root -crop "$((pw - 4))x$((ph - 4))+$((cx + px + 2))+$((cy + py + 2))" +repage "$work/progress.png"
blue=$(convert "$work/progress.png" -depth 8 txt:- | awk -F'[(),]' 'NR > 1 && $5 > $3 + 60 && $5 > $4 + 20 { n++ } END { print n + 0 }')
[ "$blue" = 0 ] || fail "nothing plays, yet $blue pixels of the progress bar are filled"
echo "compare: after X, 'Nothing plays' and the progress bar empty ($(shown Progress))"

# Save A... by keys: the system's file dialog, a name typed, the image written through the
# program's writer and its result on the window.
tab_to SaveA
xdotool key space
dialog() { xdotool search --onlyvisible --name '^Save A$' >/dev/null 2>&1; }
wait_for "Save A... showed no file dialog" dialog
sleep 0.5
xdotool type --delay 20 -- "Z:${work//\//\\}\\saved-a.wav"
xdotool key Return
saved() { [[ "$(shown Saved)" == "Saved A as "* ]]; }
wait_for "Save A says '$(shown Saved)'" saved
size=$(stat -c %s "$work/saved-a.wav" 2>/dev/null || echo 0)
if ! { [ "$(head -c 4 "$work/saved-a.wav" 2>/dev/null)" = RIFF ] && ((size > 44)); }; then fail "the saved file is not a WAV image"; fi
echo "compare: Save A... by keys: $(shown Saved) ($size bytes)"

# Escape hides it; the main window goes on.
xdotool key Escape
wait_for "Escape did not hide the companion window" grep -qx 'visible 0' "$report"
echo "compare: Escape hid it"
