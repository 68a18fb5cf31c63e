#!/usr/bin/env bash
# pelqor-render writing the longest image (text to the keying limit at 150 letters per minute,
# QRM on, noise 50, QRN 50, filter on) against the same renderer on the plain path
# (pelqor-render-plain, built with the benchmarks) and sox writing a plain 20 s tone of the same
# format, each timed as a whole process. They alternate, RUNS times each (5 by default), and the
# medians are printed: wall time (bash's microsecond clock around the bare process: start, run,
# exit), then from a second run under /usr/bin/time -v its elapsed time (rounded to 10 ms) and peak
# resident memory; then the ratios of the wall times, and whether both renderers wrote the same bytes.
# Usage: bash bench/compare_sox.sh [path/to/pelqor-render [path/to/pelqor-render-plain]]
set -euo pipefail
render=${1:-build-bench/pelqor-render}
plain=${2:-$(dirname "$render")/bench/pelqor-render-plain}
runs=${RUNS:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
text="CQ DE QX9QQQ QX9QQQ CQ DE QX9QQQ QX9QQQ CQ DE QX9QQQ QX9QQQ CQ DE QX9QQQ QX9QQQ CQ DE QX9QQQ QX9QQQ"

# One process, run twice: appends "wall_us elapsed_s rss_kb" to the file named first.
timed() {
  local record=$1
  shift
  local start end
  start=${EPOCHREALTIME/[.,]/}
  "$@" >/dev/null
  end=${EPOCHREALTIME/[.,]/}
  /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null
  local elapsed rss
  elapsed=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time.txt" | awk -F: '{print $(NF-1) * 60 + $NF}')
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
  echo "$((end - start)) $elapsed $rss" >>"$record"
}

median() {  # column of a record file
  sort -n -k"$2" "$1" | awk -v c="$2" '{v[NR] = $c} END {print v[int((NR + 1) / 2)]}'
}

for _ in $(seq "$runs"); do
  timed "$work/render" "$render" --text "$text" --qrm --noise 50 --qrn 50 -o "$work/render.wav"
  timed "$work/plain" "$plain" --text "$text" --qrm --noise 50 --qrn 50 -o "$work/plain.wav"
  timed "$work/sox" sox -n -r 44100 -b 16 -c 1 "$work/sox.wav" synth 20 sine 700
done

printf '%-48s %12s %12s %14s\n' "process (median of $runs)" "wall (ms)" "time -v (s)" "peak RSS (MB)"
for name in render plain sox; do
  case $name in
    render) label="pelqor-render, longest image" ;;
    plain) label="pelqor-render-plain (plain path), longest image" ;;
    sox) label="sox, 20 s sine 700" ;;
  esac
  wall=$(median "$work/$name" 1)
  elapsed=$(median "$work/$name" 2)
  rss=$(median "$work/$name" 3)
  awk -v l="$label" -v w="$wall" -v e="$elapsed" -v r="$rss" 'BEGIN {printf "%-48s %12.1f %12s %14.1f\n", l, w / 1000, e, r / 1024}'
done
printf 'image sizes: pelqor-render %s bytes, sox %s bytes\n' "$(stat -c %s "$work/render.wav")" "$(stat -c %s "$work/sox.wav")"
awk -v r="$(median "$work/render" 1)" -v p="$(median "$work/plain" 1)" -v s="$(median "$work/sox" 1)" \
  'BEGIN {printf "pelqor-render: %.1f times faster than the plain path, %.2f times faster than sox\n", p / r, s / r}'
if cmp -s "$work/render.wav" "$work/plain.wav"; then echo "both paths wrote the same bytes"; else echo "THE PATHS DIFFER"; exit 1; fi
