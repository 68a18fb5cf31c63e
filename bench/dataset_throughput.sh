#!/usr/bin/env bash
# pelqor-dataset's throughput: clips per second of 4 s clips at 8,000 Hz made on every core the
# process may use, against the same clips made one after another in one process on one core
# (taskset) times the cores: the ideal. Beside it the disk's own write rate (dd with fdatasync) and
# the rate the data set wrote at. The machine's load comes first and last: on a shared machine the
# other processes take cores from both runs.
# Usage: bash bench/dataset_throughput.sh [BUILD_DIR] [CLIPS_PER_CORE]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
per_core=${2:-40}
program=$build/pelqor-dataset
[ -x "$program" ] || { echo "no $program: build it first" >&2; exit 1; }
work=$(mktemp -d "$build/dataset-throughput.XXXXXX")
trap 'rm -rf "$work"' EXIT
cores=$(nproc)
first_core=$(taskset -pc $$ | sed 's/.*: //; s/[-,].*//')

describe() {  # clips, file
  cat >"$2" <<JSON
{"pelqor_dataset": 1, "clips": $1, "seconds": 4, "sample_rate": 8000, "seed": 11,
 "snr_500hz_db": {"uniform": [-5, 20]}, "wpm": {"uniform": [15, 35]}, "pitch_hz": {"uniform": [500, 900]}}
JSON
}
measure() {  # file, command...: "wall user system voluntary involuntary" into file
  local file=$1
  shift
  /usr/bin/time -f "%e %U %S %w %c" -o "$file" "$@" >/dev/null
}

echo "Machine: $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1), $cores cores usable;" \
  "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
describe "$per_core" "$work/one.json"
describe $((per_core * cores)) "$work/all.json"
measure "$work/one.time" taskset -c "$first_core" "$program" "$work/one.json" --out "$work/one" --jobs 1
measure "$work/all.time" "$program" "$work/all.json" --out "$work/all"
bytes=$(du -sb "$work/all/clips" | cut -f1)
# The disk: 512 MiB written and forced to it, beside the data set's folder.
disk=$(dd if=/dev/zero of="$work/dd" bs=1M count=512 conv=fdatasync 2>&1 | sed -n 's/.*, \([0-9.,]* [kMG]B\/s\)$/\1/p')
rm -f "$work/dd"
read -r t1 u1 s1 w1 c1 <"$work/one.time"
read -r t u s w c <"$work/all.time"
awk -v n1="$per_core" -v t1="$t1" -v cpu1="$(echo "$u1 $s1" | awk '{print $1 + $2}')" \
  -v n="$((per_core * cores))" -v t="$t" -v cpu="$(echo "$u $s" | awk '{print $1 + $2}')" -v w="$w" -v ic="$c" \
  -v cores="$cores" -v b="$bytes" -v disk="$disk" '
BEGIN {
  r1 = n1 / t1; r = n / t; ideal = r1 * cores
  printf "\n| | clips | seconds | clips/s | CPU ms a clip |\n|---|---|---|---|---|\n"
  printf "| one core, one job | %d | %.2f | %.1f | %.1f |\n", n1, t1, r1, 1000 * cpu1 / n1
  printf "| ideal: one core x %d | | | %.1f | |\n", cores, ideal
  printf "| all cores | %d | %.2f | %.1f (%.0f %% of ideal) | %.1f |\n", n, t, r, 100 * r / ideal, 1000 * cpu / n
  printf "\nOn all cores the threads waited of their own accord %d times (a lock, the disk) and were\n", w
  printf "preempted %d times (other processes wanting the cores).\n", ic
  printf "The data set wrote %.1f MB/s of clips; the disk takes %s (dd, 512 MiB, fdatasync).\n", b / t / 1e6, disk
}'
echo "Load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
