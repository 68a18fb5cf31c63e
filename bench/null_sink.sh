# A PulseAudio server of the calling script's own, playing into a null sink (kept running by a
# silent stream, as a device would be), and parec reading the sink's monitor: every onset after at
# least 0.2 s of silence is written to $work/onsets with the system-clock time it arrived (less
# what followed it in the same read). Sourced by the latency scripts: $work is made here and
# removed at the end (kept with KEEP=1), and the processes in the array pids are killed then.
# NULL_SINK_ALONE=1: no silent stream, and the monitor read with the server's default latency, so
# that the sink renders as far ahead as the measured program's own stream asks (onsets are then
# only as exact as the monitor's reads).
work=$(mktemp -d "/tmp/pelqor-$(basename "$0" .sh).XXXXXX")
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
monitor=(--latency-msec=10)
if [ -z "${NULL_SINK_ALONE:-}" ]; then
  pacat --latency-msec=10 --format=s16le --rate=44100 --channels=1 --raw -d pelqor_null </dev/zero 2>/dev/null &
  pids+=($!)
else
  monitor=()
fi

# Prints the system-clock time of every onset after at least 0.2 s of silence; "ready" once the
# capture has delivered that much silence.
parec "${monitor[@]}" -d pelqor_null.monitor --format=s16le --rate=44100 --channels=1 --raw 2>/dev/null |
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

# Each press in the driver's lines ("press TIME LEAD") goes with the first onset from 50 ms before
# it (a sound mixed into what the sink had rendered ahead, and then rewound, shows at the monitor
# as if it came a little early) to 50 ms before the next press: prints press-to-sink milliseconds
# (less the image's own lead), or "none" where the monitor showed none, so that a missed sound
# never lends a press the next one's. Onsets from line $1 on.
press_figures() {
  grep onset "$work/onsets" | tail -n +$(($1 + 1)) | cut -d' ' -f2 | python3 -c '
import sys
onsets = [float(line) for line in sys.stdin]
presses = [line.split() for line in open(sys.argv[1])]
for i, (_, pressed, lead) in enumerate(presses):
    following = float(presses[i + 1][1]) if i + 1 < len(presses) else float("inf")
    after = [t for t in onsets if float(pressed) - 0.05 <= t < following - 0.05]
    print(round(1000 * (after[0] - float(pressed) - float(lead)), 1) if after else "none")
' "$2"
}
# The heard figures of a list, and a count of the missed ones on standard error.
heard() {
  local figure missed=0
  for figure in "$@"; do
    if [ "$figure" = none ]; then missed=$((missed + 1)); else echo "$figure"; fi
  done
  [ "$missed" -eq 0 ] || echo "($missed not seen at the sink's monitor)" >&2
}
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# One start's presses: its figures said, its first RUN kept in `first` and the heard later ones
# in `later` (arrays of the calling script). Onsets from line BEFORE on.
keep_start() {  # START BEFORE PRESSES
  local figures
  mapfile -t figures < <(press_figures "$2" "$3")
  echo "start $1: RUN to sink ${figures[0]} ms, then ${figures[*]:1} ms"
  [ "${figures[0]}" = none ] || first+=("${figures[0]}")
  mapfile -t -O "${#later[@]}" later < <(heard "${figures[@]:1}" 2>/dev/null)
}
# The medians of every start's first RUN and of the later ones.
say_medians() {
  [ "${#first[@]}" -gt 0 ] && [ "${#later[@]}" -gt 0 ] || { echo "too few RUNs seen at the sink" >&2; exit 1; }
  echo "first RUN after start-up: median $(median "${first[@]}") ms of ${#first[@]} seen"
  echo "later RUNs: median $(median "${later[@]}") ms of ${#later[@]} seen"
}
