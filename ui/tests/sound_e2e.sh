#!/usr/bin/env bash
# End to end through a real sound server: a PulseAudio server of this test's own with a null
# sink (44.1 kHz, mono, s16le) as its default, a recording of the sink's monitor, and the
# window pressing RUN for test A and test B, then Play A and Play B. What the server played
# must be each image's declared data, sample for sample. Then the renderer's --play, which
# must return only once its whole image has been heard. Stops every process it started.
# Usage: sound_e2e.sh <sound_e2e_driver> <sound_compare> <pelqor-render>
set -euo pipefail
driver=$1
compare=$2
render=$3
work=$(mktemp -d /tmp/pelqor-sound-e2e.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ -n "${PELQOR_E2E_KEEP:-}" ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

mkdir -p "$work/home" "$work/runtime" "$work/played"
chmod 700 "$work/runtime"
export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime PULSE_RUNTIME_PATH=$work/runtime
export PULSE_SERVER=unix:$work/native
unset DISPLAY
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --log-target=file:"$work/pulse.log" \
  -L "module-null-sink sink_name=pelqor_null rate=44100 channels=1 format=s16le" \
  -L "module-native-protocol-unix socket=$work/native auth-anonymous=1" \
  -L "module-always-sink" &
pids+=($!)
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl set-default-sink pelqor_null
pactl info | grep -E 'Default Sink|Default Sample'

parec --latency-msec=20 -d pelqor_null.monitor --format=s16le --rate=44100 --channels=1 --raw >"$work/recording.raw" &
pids+=($!)
# The server's monitor of an idle sink may take a second or two to deliver anything; a sound
# played before that is missing its start from the capture, not from the output.
for _ in $(seq 100); do [ -s "$work/recording.raw" ] && break; sleep 0.1; done
sleep 0.2

"$driver" "$work/played"
sleep 0.5
"$render" --play --text "QX9QQQ" --power 50 -o "$work/played/7.wav"
sleep 0.1  # the capture's own latency, 20 ms
kill "${pids[1]}"
wait "${pids[1]}" 2>/dev/null || true

"$compare" "$work/recording.raw" "$work"/played/{1,2,3,4}.wav cut:"$work"/played/5.wav "$work"/played/6.wav \
  "$work"/played/7.wav
