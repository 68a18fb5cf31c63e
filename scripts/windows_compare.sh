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

# Every control the window binds is there and on the screen, page by page (Alt and the page's
# letter shows it; the strip under the pages always shows), the page's own controls hidden with
# another page (the status line, never drawn, is there hidden), with the captions the Qt window has.
strip=(PlayA PlayB Stop MatchLoudness Playing Progress Time SaveA SaveB Saved)
runs=(Settings Figures)
setup=(SaveSetUp OpenSetUp SetUpResult SameNoise FadingA QrmFadingA FadingB QrmFadingB FadingSeed ReceiverFilterA
  CwCentreA CwWidthA CwShapeA AgcA CwResponseA ReceiverFilterB CwCentreB CwWidthB CwShapeB AgcB CwResponseB)
blind=(Trials Start PlayX XIsA XIsB Trial Result)
band=()
for test in A B; do
  for control in BandPreset Band Environment Place Month LocalTime Decile NoiseFigure SignalLevel QrmLevel; do
    band+=("$control$test")
  done
done
names=("${strip[@]}" "${runs[@]}" "${setup[@]}" "${blind[@]}" "${band[@]}")
visible() { [ "$(line "$1" | awk '{ print $3 }')" = "$2" ]; }
missing=0
for page in "r runs setup" "s setup blind" "b blind band" "n band runs"; do
  read -r key shown hidden <<<"$page"
  unset -n on off
  declare -n on=$shown off=$hidden
  page_shown() { visible "${on[0]}" 1 && visible "${off[0]}" 0; }
  xdotool key "alt+$key"
  wait_for "Alt+$key did not show its page" page_shown
  for name in "${on[@]}" "${strip[@]}"; do
    visible "$name" 1 || { echo "compare: $name missing or hidden with Alt+$key"; missing=$((missing + 1)); }
  done
  for name in "${off[@]}"; do
    visible "$name" 0 || { echo "compare: $name shown with Alt+$key, not its page"; missing=$((missing + 1)); }
  done
done
unset -n on off
((missing == 0)) || fail "$missing controls missing"

# It fits the screen at this scale: its frame inside the screen, and its least size under 1280 x 720
# at 100 % (1920 x 1000 at 150 %, 2560 x 1440 at 200 %); a screenshot of each page where asked
# (`shots`, a folder).
read -r _ fl ft fw fh _ lw lh _ uw uh _ cw ch < <(grep '^frame ' "$report")
read -r sw sh < <(xdpyinfo | awk '/dimensions:/ { split($2, d, "x"); print d[1], d[2] }')
dpi=${dpi:-96}
# (The check's screen is 1600 x 900: at 200 % the least size is wider than it, and then the frame
# is to start at its corner.)
if ((lw <= sw && lh <= sh)); then
  if ! { ((fl >= 0 && ft >= 0 && fl + fw <= sw && ft + fh <= sh)); }; then
    fail "the frame ${fw}x${fh}+${fl}+${ft} is not inside the ${sw}x${sh} screen"
  fi
elif ! { ((fl == 0 || ft == 0)); }; then
  fail "the frame ${fw}x${fh}+${fl}+${ft}, larger than the ${sw}x${sh} screen, does not start at its corner"
fi
if ! { ((lw < 1280 * dpi / 96 && lh < 720 * dpi / 96)); }; then fail "its least size ${lw}x${lh} is too large at $dpi dpi"; fi
echo "compare: at $dpi dpi it opens ${fw}x${fh} at ${fl},${ft} on a ${sw}x${sh} screen; least ${lw}x${lh}, full ${uw}x${uh}"
if [ -n "${shots:-}" ]; then
  for page in "r runs" "s setup" "b blind" "n band"; do
    read -r key name <<<"$page"
    xdotool key "alt+$key"
    sleep 0.5
    import -window root -crop "${fw}x${fh}+${fl}+${ft}" +repage "$shots/compare-$dpi-$name.png"
  done
  echo "compare: screenshots $shots/compare-$dpi-{runs,setup,blind,band}.png"
fi
# Made smaller than its least size it stays at that size; there and larger every control shown is
# whole inside the client area, the tables as tall as the window lets them be.
inside() {  # every shown control within the client area of the latest report
  read -r cw ch < <(awk '$1 == "frame" { print $13, $14 }' "$report")
  awk -F'\t' -v cw="$cw" -v ch="$ch" '{ split($1, f, " ") }
    NF >= 2 && f[3] == 1 && f[1] != "CompareStatus" && f[1] !~ /^(row|frame|focus|visible)$/ &&
    (f[5] < 0 || f[6] < 0 || f[5] + f[7] > cw || f[6] + f[8] > ch) { print f[1]; bad++ }
    END { exit bad > 0 }' "$report"
}
if ((lw <= sw && lh <= sh)); then
  id=$(xdotool search --onlyvisible --name '^Compare A and B$' | head -1)
  # The size asked of X is the client's (Wine draws the frame round it).
  bw=$((fw - cw)) bh=$((fh - ch))
  for size in "$((lw / 2)) $((lh / 2))|$lw $lh" "$((lw - bw + 100)) $((lh - bh + 60))|$((lw + 100)) $((lh + 60))"; do
    IFS='|' read -r asked got <<<"$size"
    # shellcheck disable=SC2086
    xdotool windowsize "$id" $asked
    resized() { [ "$(awk '$1 == "frame" { print $4, $5 }' "$report")" = "$got" ]; }
    wait_for "asked for $asked, the frame is $(awk '$1 == "frame" { print $4, $5 }' "$report"), not $got" resized
    sleep 0.3
    inside || fail "controls beyond the client area at $got"
    echo "compare: resized to $asked: $got, every control inside; tables $(line Settings | awk '{ print $7 "x" $8 }')"
  done
  xdotool windowsize "$id" "$cw" "$ch"
fi
[ -z "${fit_only:-}" ] || exit 0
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
# A and B differ in power: that row is marked (drawn in bold on yellow, its description says so),
# and its cells show the values alone.
differing=$(grep $'^row Settings' "$report" | awk -F'\t' '$5 == "differs" { print $2 }' | paste -sd, -)
[[ ",$differing," == *,Power,* ]] || fail "the power row is not marked as differing: '$differing'"
if grep $'^row Settings' "$report" | cut -f3,4 | grep -q differs; then fail "a cell says 'differs' in its text"; fi
echo "compare: differing rows marked: $differing; their cells show the values alone ($(cell Settings 0 3), $(cell Settings 0 4))"
if [ -n "${probe:-}" ]; then
  # A screen reader asking the list's rows hears the words: the power row's description says so.
  told=$(wine "$probe" --compare --rows 2>/dev/null | tr -d '\r' | awk -F'\t' '$1 == "row 1" { print $2 }')
  [ "$told" = "A and B differ in Power" ] || fail "the power row tells '$told'"
  echo "compare: the power row's description: $told"
fi

# The blind test by keys: F9 gives the window the keyboard back, Tab goes through its controls to
# the trials.
xdotool key F9
in_window() { [ -n "$(focused)" ] && [ "$(focused)" != - ]; }
wait_for "F9 did not give the companion window the keyboard" in_window
if [ -n "${shots:-}" ]; then
  xdotool key alt+r
  sleep 0.5
  import -window root -crop "${fw}x${fh}+${fl}+${ft}" +repage "$shots/compare-$dpi-marked.png"
  echo "compare: screenshot $shots/compare-$dpi-marked.png (after RUN A and RUN B)"
fi
xdotool key ctrl+1
said "Playing test A"
xdotool key ctrl+0
xdotool key alt+b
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
# On a busy machine Wine now and then loses a key (the keyboard in no window for a moment): an
# answer that has not moved the trial on within 5 s is given again, up to three times.
for trial in $(seq 2 8); do
  press_until ctrl+shift+a is_shown Trial "Trial $trial of 8" ||
    fail "after an answer the trial is '$(shown Trial)', not $trial of 8"
done
verdict() { [[ "$(shown Result)" == *" of 8 correct, p "* ]]; }
press_until ctrl+shift+b verdict || fail "no verdict: '$(shown Result)'"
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
