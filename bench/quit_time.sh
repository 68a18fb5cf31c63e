#!/usr/bin/env bash
# Time to quit the window: from a click on "Exit" (the menu bar's first item) to the end of the
# process, on a virtual X display (Xvfb, no window manager) with a sound server of the script's own
# (bench/null_sink.sh). The Qt window, or given a .exe the Windows window under Wine (in the Wine
# prefix $WINEPREFIX, by default build-windows/wine as scripts/windows.sh makes it). The window is
# started STARTS times (5 by default) for each case:
#   fresh     Exit 1 s after the window is up
#   runs      RUN A, then Test B and RUN B, each sound left to play out, then Exit
#   playing   RUN A and Exit 0.3 s later, while its sound plays
#   compare   RUN A and RUN B as in "runs", then the Compare window opened (Tools, Compare A and
#             B...), then Exit
# Prints each quit in milliseconds and each case's median and largest. The click itself (starting
# xdotool) is in the figure; a bare press and release by xdotool is timed beside it.
# Usage: bash bench/quit_time.sh [path/to/pelqor | path/to/pelqor.exe]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
pelqor=$(realpath "${1:-build/pelqor}")
starts=${STARTS:-5}
source "$here/null_sink.sh"

# Where the Tools menu and its first item are: the menu bars differ.
launch=()
tools=(80 9)
compare=(100 30)
if [[ $pelqor == *.exe ]]; then
  export WINEPREFIX=${WINEPREFIX:-$here/../build-windows/wine} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  [ -f "$WINEPREFIX/system.reg" ] || { echo "no Wine prefix at $WINEPREFIX (scripts/windows.sh makes it)" >&2; exit 1; }
  launch=(wine)
  tools=(106 10)
  compare=(130 30)
fi

Xvfb -displayfd 3 -screen 0 1366x768x24 -dpi 96 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 300); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(cat "$work/display") QT_QPA_PLATFORM=xcb
if [ "${#launch[@]}" -gt 0 ]; then
  # One Wine server for every start, on this display; it ends with the script.
  wineserver -w
  wineserver -p
  trap 'wineserver -k 2>/dev/null || true; cleanup' EXIT
fi

now_us() { echo "${EPOCHREALTIME/[.,]/}"; }
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
largest() { printf '%s\n' "$@" | sort -n | tail -1; }

# Clicks at a point of the main window, given from its top left corner (the menu bar's and the
# panel's positions at 96 dpi). xdotool's own "click" waits 100 ms after the button's release: a
# press and a release are given instead.
point() { xdotool mousemove --window "$window" "$1" "$2"; }
click() {
  point "$1" "$2"
  xdotool mousedown 1 mouseup 1
}

quit_once() {  # case; prints the milliseconds from the click on Exit to the process's end
  "${launch[@]}" "$pelqor" 2>>"$work/pelqor.log" &
  local pid=$!
  window=$(xdotool search --sync --onlyvisible --name '^Pelqor$' | head -1)
  sleep 1
  case $1 in
    fresh) ;;
    runs | compare)
      click 405 194 # RUN A
      sleep 3
      click 438 203 # Test B
      click 405 194 # RUN B
      sleep 3
      if [ "$1" = compare ]; then
        click "${tools[@]}"
        sleep 0.5
        click "${compare[@]}" # Compare A and B...
        sleep 1
      fi
      ;;
    playing)
      click 405 194
      sleep 0.3
      ;;
  esac
  local start end
  point 14 9 # Exit
  start=$(now_us)
  xdotool mousedown 1 mouseup 1 &
  wait "$pid" || true
  end=$(now_us)
  wait $! || true
  echo $(((end - start) / 1000))
}

start=$(now_us)
xdotool mousedown 1 mouseup 1
echo "a bare press and release by xdotool: $((($(now_us) - start) / 1000)) ms"
for name in fresh runs playing compare; do
  figures=()
  for _ in $(seq "$starts"); do figures+=("$(quit_once "$name")"); done
  echo "$name: ${figures[*]} ms; median $(median "${figures[@]}"), largest $(largest "${figures[@]}")"
done
