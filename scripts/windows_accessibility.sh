#!/usr/bin/env bash
# The window on Windows as a screen reader finds it, under Wine: win/accessibility_probe.exe asks
# the running window's controls through the platform's accessibility interfaces. Called by
# scripts/windows_window.sh with the window on the screen (DISPLAY and WINEPREFIX set).
#   tree PROBE.EXE   every control that takes the focus has a role and a name of its own, the
#                    sliders tell their value in its unit, the filter picture its response, the
#                    test labels what they show, "Overload" what it means; prints the counts
#   compare PROBE.EXE
#                    the companion window "Compare A and B" (shown): every control that takes the
#                    focus has a role and a name of its own, the shortcuts are in the buttons'
#                    descriptions, the combo boxes are named for what they choose with their entry
#                    as value, the CW response pictures describe the response, the labels read as
#                    name and what they show, and it has a status line; prints the counts
#   copy PROBE.EXE   the copy test window (shown): every control that takes the focus has a role
#                    and a name of its own, and it has a status line "Copy test status"
#   said PROBE.EXE TEXT [--compare]
#                    waits up to 30 s for the status line (of the companion window with --compare)
#                    to announce TEXT
set -euo pipefail
mode=$1
probe=$2

if [ "$mode" = said ]; then
  expected=$3
  which=${4:-}
  said=
  for _ in $(seq 60); do
    said=$(wine "$probe" --status $which 2>/dev/null | tr -d '\r' || true)
    [ "$said" = "$expected" ] && { echo "accessibility: ${which:+the companion window }announced '$said'"; exit 0; }
    sleep 0.5
  done
  echo "accessibility: the status line says '$said', not '$expected'"
  exit 1
fi

if [ "$mode" = copy ]; then
  tree=$(wine "$probe" --copy 2>/dev/null | tr -d '\r')
  [ -n "$tree" ] || { echo "accessibility: the probe found no controls in the copy test window"; exit 1; }
  awk -F'\t' '
    { split($1, f, " "); tab = f[1]; role = substr($1, length(f[1] f[2] f[3]) + 4); name = $2; value = $3 }
    tab == 1 {
      controls++
      if (role == "-" || role == "client" || name == "" || (role == "combo box" && name == value) || name in seen) {
        unnamed++; print "copy accessibility: NOT NAMED OF ITS OWN: " role " '\''" name "'\''"; next }
      seen[name] = 1
      named++
    }
    role == "status bar" && name == "Copy test status" { status++ }
    END {
      printf "copy accessibility: %d controls take the focus: %d with a role and a unique name, %d without; " \
        "status line %s\n", controls, named, unnamed, status == 1 ? "found" : "NOT found"
      exit !(controls > 0 && unnamed == 0 && status == 1)
    }' <<<"$tree" || { sed 's/^/  /' <<<"$tree"; exit 1; }
  exit 0
fi

if [ "$mode" = compare ]; then
  tree=$(wine "$probe" --compare 2>/dev/null | tr -d '\r')
  [ -n "$tree" ] || { echo "accessibility: the probe found no controls in the companion window"; exit 1; }
  awk -F'\t' '
    { split($1, f, " "); tab = f[1]; role = substr($1, length(f[1] f[2] f[3]) + 4); name = $2; value = $3
      description = $4; class = $5 }
    tab == 1 {
      controls++
      if (role == "-" || role == "client" || name == "") {
        unnamed++; print "compare accessibility: NO " (name == "" ? "NAME" : "ROLE") ": " role " '\''" name "'\'' (" class ")"
        next }
      # A combo box named by its entry is named by no word of what it chooses.
      if (role == "combo box" && name == value) {
        unnamed++; print "compare accessibility: NAMED BY ITS ENTRY: '\''" name "'\''"; next }
      if (name in seen) { unnamed++; print "compare accessibility: NOT UNIQUE '\''" name "'\''"; next }
      seen[name] = 1
      named++
    }
    role == "combo box" && name ~ /^Test [AB] / && value != "" && description != "" { combos++ }
    role == "combo box" && name ~ /^Test [AB] station fading$/ && description ~ /: ./ { fading++ }
    role == "push button" && description ~ /; shortcut Ctrl\+/ { keys++ }
    role == "graphic" && name ~ /^Test [AB] CW filter response$/ && description != "" { pictures++ }
    role == "static text" && name ~ /^(What plays|Playback time|Save result|Set-up result|Trial|Blind test result): / {
      labels++ }
    role == "status bar" && name == "Compare status" { status++ }
    END {
      printf "compare accessibility: %d controls take the focus: %d with a role and a unique name, %d without\n",
        controls, named, unnamed
      printf "compare accessibility: %d combo boxes named with their entry, %d buttons with their shortcut, " \
        "%d response pictures described, %d labels with what they show, status line %s\n", combos, keys, pictures,
        labels, status == 1 ? "found" : "NOT found"
      exit !(controls > 0 && unnamed == 0 && combos >= 8 && fading == 2 && keys >= 3 && pictures == 2 &&
             labels >= 1 && status == 1)
    }' <<<"$tree" || { sed 's/^/  /' <<<"$tree"; exit 1; }
  exit 0
fi

tree=$(wine "$probe" 2>/dev/null | tr -d '\r')
[ -n "$tree" ] || { echo "accessibility: the probe found no controls"; exit 1; }
# Lines: tab-stop visible checked role<TAB>name<TAB>value<TAB>description<TAB>window class.
awk -F'\t' '
  { split($1, f, " "); tab = f[1]; role = substr($1, length(f[1] f[2] f[3]) + 4); name = $2; value = $3
    description = $4; class = $5 }
  class == "msctls_trackbar32" {
    sliders++
    if (role != "slider" || value !~ /^[0-9]+(, .*-?[0-9.]+ (Hz|dB)| %)$/) {
      bad++; print "accessibility: slider '\''" name "'\'' tells '\''" value "'\''" }
  }
  tab == 1 {
    controls++
    # "client" is what the platform calls a window it knows nothing of.
    if (role == "-" || role == "client" || name == "") {
      unnamed++; print "accessibility: NO " (name == "" ? "NAME" : "ROLE") ": " role " '\''" name "'\'' (" class ")"; next }
    if (name in seen) { unnamed++; print "accessibility: NOT UNIQUE '\''" name "'\''"; next }
    seen[name] = 1
    named++
  }
  role == "graphic" && name == "Filter response" &&
    description ~ /^Low-pass, cut-off [0-9]+ Hz, -20 dB at [0-9]+ Hz(; filter off.*)?$/ { picture++ }
  role == "static text" && name ~ /^Test [AB] interferer: [-0-9.,e]+ ?W, [-0-9.,e]+ dB$/ { interferers++ }
  role == "static text" && name == "Overload" && description != "" { overload++ }
  role == "push button" && name ~ /^RUN [AB]$/ && description ~ /shortcut F5/ { run++ }
  role == "status bar" { status++ }
  END {
    printf "accessibility: %d controls take the focus: %d with a role and a unique name, %d without\n",
      controls, named, unnamed
    printf "accessibility: %d sliders with their unit, the filter picture %s, %d interferer labels, " \
      "\"Overload\" %s, status line %s\n", sliders - bad, picture ? "described" : "NOT described", interferers,
      overload ? "described" : "NOT described", status == 1 ? "found" : "NOT found"
    exit !(controls > 0 && unnamed == 0 && bad == 0 && sliders == 4 && picture == 1 && interferers == 2 &&
           overload == 1 && run == 1 && status == 1)
  }' <<<"$tree" || { sed 's/^/  /' <<<"$tree"; exit 1; }
