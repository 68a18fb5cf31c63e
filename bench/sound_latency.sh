#!/usr/bin/env bash
# RUN-to-sink latency of the window: from the press of RUN to the image's first sound reaching
# the sound server's sink. A PulseAudio server of this script's own plays into a null sink (kept
# running by a silent stream, as a device would be); parec reads the sink's monitor and each
# onset after silence is timed as it arrives (less what followed it in the same read). The window
# (sound_latency_driver, offscreen) is started STARTS times (5 by default); in each start RUN is
# pressed half a second after the window is up, then three times more once the last sound has
# played. Prints the medians: the first RUN after start-up, and the later ones.
# The null sink renders ahead and rewinds to take a new stream in, so a single figure can land a
# few tens of ms early or late; the medians are what to read. KEEP=1 keeps the presses and onsets.
# Usage: bash bench/sound_latency.sh [path/to/sound_latency_driver]
set -euo pipefail
driver=$(realpath "${1:-build/ui/sound_latency_driver}")
starts=${STARTS:-5}
work=$(mktemp -d /tmp/pelqor-sound-latency.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  if [ -n "${KEEP:-}" ]; then echo "kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime PULSE_RUNTIME_PATH=$work/runtime
export PULSE_SERVER=unix:$work/native QT_QPA_PLATFORM=offscreen
unset DISPLAY

pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --log-target=file:"$work/pulse.log" \
  -L "module-null-sink sink_name=pelqor_null rate=44100 channels=1 format=s16le" \
  -L "module-native-protocol-unix socket=$work/native auth-anonymous=1" -L "module-always-sink" \
  </dev/null >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl set-default-sink pelqor_null
pacat --latency-msec=10 --format=s16le --rate=44100 --channels=1 --raw -d pelqor_null </dev/zero 2>/dev/null &
pids+=($!)

# Prints the system-clock time of every onset after at least 0.2 s of silence; "ready" once the
# capture has delivered that much silence.
parec --latency-msec=10 -d pelqor_null.monitor --format=s16le --rate=44100 --channels=1 --raw 2>/dev/null |
  python3 -u -c '
import os, sys, time
fd, silent, ready = sys.stdin.fileno(), 0, False
while True:
    block = os.read(fd, 4096)
    if not block:
        break
    arrived = time.time()
    nonzero = next((i for i in range(0, len(block) - 1, 2) if block[i] or block[i + 1]), None)
    if nonzero is None:
        silent += len(block)
        if not ready and silent >= 17640:
            ready = True
            print("ready", flush=True)
        continue
    if silent >= 17640:
        print("onset %.6f" % (arrived - (len(block) - nonzero) / 88200), flush=True)
    silent = 0
' >"$work/onsets" &
pids+=($!)
for _ in $(seq 100); do grep -q ready "$work/onsets" && break; sleep 0.1; done

first=()
later=()
for start in $(seq "$starts"); do
  before=$(grep -c onset "$work/onsets" || true)
  "$driver" 4 500 >"$work/presses" 2>/dev/null
  cat "$work/presses" >>"$work/all_presses"
  sleep 0.3
  # Each press goes with the first onset after it.
  mapfile -t figures < <(grep onset "$work/onsets" | tail -n +$((before + 1)) | cut -d' ' -f2 |
    python3 -c '
import sys
onsets = [float(line) for line in sys.stdin]
for line in open(sys.argv[1]):
    _, pressed, lead = line.split()
    after = [t for t in onsets if t >= float(pressed)]
    print(round(1000 * (after[0] - float(pressed) - float(lead)), 1) if after else "none")
' "$work/presses")
  [[ ! " ${figures[*]} " =~ " none " ]] || { echo "start $start: a RUN was not heard: ${figures[*]}" >&2; exit 1; }
  first+=("${figures[0]}")
  later+=("${figures[@]:1}")
  echo "start $start: RUN to sink ${first[-1]} ms, then ${later[*]: -3} ms"
done
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
echo "first RUN after start-up: median $(median "${first[@]}") ms of ${#first[@]}"
echo "later RUNs: median $(median "${later[@]}") ms of ${#later[@]}"
