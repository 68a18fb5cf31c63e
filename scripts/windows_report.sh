# Reading a Windows window's report under Wine, for the window checks that source this file
# (scripts/windows_compare.sh, scripts/windows_copy.sh). A report has a line for each control,
# tab-separated: its name and fields, then what it shows; and "focus NAME", "visible 0|1". The
# sourcing script sets `report` and defines `fail`.

# A control's line without what it shows, and what it shows.
line() { awk -F'\t' -v n="$1" '{ split($1, f, " ") } f[1] == n { print $1 }' "$report" 2>/dev/null; }
shown() { awk -F'\t' -v n="$1" '{ split($1, f, " ") } f[1] == n { print $2 }' "$report" 2>/dev/null; }
focused() { awk '$1 == "focus" { print $2 }' "$report" 2>/dev/null; }

wait_for() {  # DESCRIPTION COMMAND...: up to `patience` tenths of a second (150 unless set)
  local what=$1
  shift
  for _ in $(seq "${patience:-150}"); do "$@" && return 0; sleep 0.1; done
  fail "$what"
}

# KEY pressed until COMMAND succeeds, three times at most: a key pressed while the main window is
# still taking the keyboard back (after the demonstration from the menu) can be lost on a busy
# machine, and pressing it again shows the same window.
press_until() {  # KEY COMMAND...
  local key=$1
  shift
  for _ in 1 2 3; do
    xdotool key "$key"
    for _ in $(seq 50); do "$@" && return 0; sleep 0.1; done
  done
  return 1
}
