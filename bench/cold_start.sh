#!/usr/bin/env bash
# Where a cold render's time goes: whole processes of growing work, each timed by the shell's
# microsecond clock around the bare process, RUNS times in turn (11 by default), medians printed.
#   a bare process (/bin/true)                  the start of any process here
#   pelqor-render --help                        + loading the program and its libraries
#   pelqor-render --text E                      + the engine's start-up (buffers, tables, the
#                                                 filter design), a run of one letter, the file
#   pelqor-render, the longest image            + the stages over 20 s of signal, touching its
#                                                 buffers for the first time, and 1.8 MB written
# Set the last against the warm run in process (engine_bench's BM_LongestRun/1).
# Usage: bash bench/cold_start.sh [path/to/pelqor-render]
set -euo pipefail
render=${1:-build-bench/pelqor-render}
runs=${RUNS:-11}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
text="CQ DE QX9QQQ QX9QQQ CQ DE QX9QQQ QX9QQQ CQ DE QX9QQQ QX9QQQ CQ DE QX9QQQ QX9QQQ CQ DE QX9QQQ QX9QQQ"

timed() {  # record file, then the command; appends its wall time in microseconds
  local record=$1 start end
  shift
  start=${EPOCHREALTIME/[.,]/}
  "$@" >/dev/null
  end=${EPOCHREALTIME/[.,]/}
  echo "$((end - start))" >>"$record"
}
median() { sort -n "$1" | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

for _ in $(seq "$runs"); do
  timed "$work/true" /bin/true
  timed "$work/help" "$render" --help
  timed "$work/letter" "$render" --text E -o "$work/letter.wav"
  timed "$work/longest" "$render" --text "$text" --qrm --noise 50 --qrn 50 -o "$work/longest.wav"
done

printf '%-44s %10s %10s\n' "process (median of $runs)" "wall (ms)" "added (ms)"
previous=0
for name in true help letter longest; do
  case $name in
    true) label="a bare process (/bin/true)" ;;
    help) label="pelqor-render --help" ;;
    letter) label="pelqor-render --text E" ;;
    longest) label="pelqor-render, the longest image" ;;
  esac
  wall=$(median "$work/$name")
  awk -v l="$label" -v w="$wall" -v p="$previous" 'BEGIN {printf "%-44s %10.1f %10.1f\n", l, w / 1000, (w - p) / 1000}'
  previous=$wall
done
