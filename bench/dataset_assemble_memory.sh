#!/usr/bin/env bash
# pelqor-dataset's peak memory while it assembles labels.jsonl and summary.json: the clips are
# made once, then labels.jsonl and summary.json are removed and each program given assembles them
# again from the label files alone (every clip is already there, so nothing else runs). Prints
# each program's peak resident set (GNU time's %M) and checks that they wrote the same bytes.
# Usage: bash bench/dataset_assemble_memory.sh [BUILD_DIR] [CLIPS] [OTHER_PROGRAM...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
clips=${2:-20000}
shift $(($# < 2 ? $# : 2))
programs=("$build/pelqor-dataset" "$@")
[ -x "${programs[0]}" ] || { echo "no ${programs[0]}: build it first" >&2; exit 1; }
work=$(mktemp -d "$build/dataset-memory.XXXXXX")
trap 'rm -rf "$work"' EXIT
cat >"$work/d.json" <<JSON
{"pelqor_dataset": 1, "clips": $clips, "seconds": 4, "sample_rate": 8000, "seed": 5,
 "snr_500hz_db": {"uniform": [-5, 20]}, "wpm": {"uniform": [15, 35]}, "pitch_hz": {"uniform": [500, 900]}}
JSON
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
"${programs[0]}" "$work/d.json" --out "$work/set" --quiet
labels=$(du -sb "$work/set/labels" | cut -f1)
echo "$clips clips; label files: $labels bytes ($((labels / clips)) per clip)"
first=""
for program in "${programs[@]}"; do
  rm -f "$work/set/labels.jsonl" "$work/set/summary.json"
  /usr/bin/time -f "%M %e" -o "$work/time" "$program" "$work/d.json" --out "$work/set" --quiet
  read -r rss wall <"$work/time"
  sum=$(cat "$work/set/labels.jsonl" "$work/set/summary.json" | sha256sum | cut -c1-16)
  echo "$program: peak resident set $((rss / 1024)) MiB, $wall s; labels.jsonl + summary.json sha256 $sum"
  [ -z "$first" ] && first=$sum
  [ "$sum" = "$first" ] || { echo "the programs wrote different bytes" >&2; exit 1; }
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
