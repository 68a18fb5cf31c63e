#!/usr/bin/env bash
# Sound server faults, on a PulseAudio server of this test's own (a null sink, 44.1 kHz mono
# s16le, at a socket of its own): the window while the server is missing, hangs (SIGSTOP), dies
# and comes back (sound_faults_driver), then the renderer's --play against the same faults.
# What the server played after it came back must be each heard image, sample for sample.
# Stops every process it started.
# Usage: sound_faults.sh <sound_faults_driver> <sound_compare> <pelqor-render>
#        sound_faults.sh control start|stop|kill|record|end-record   (used by the driver)
set -euo pipefail

if [ "$1" = control ]; then
  cd "$PELQOR_FAULTS_WORK"
  case $2 in
    start)
      pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --log-target=file:pulse.log \
        -L "module-null-sink sink_name=pelqor_null rate=44100 channels=1 format=s16le" \
        -L "module-native-protocol-unix socket=$PWD/native auth-anonymous=1" -L "module-always-sink" \
        </dev/null >/dev/null 2>&1 &
      echo $! >pulse.pid
      echo $! >>started.pids
      for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
      pactl set-default-sink pelqor_null ;;
    stop) kill -STOP "$(cat pulse.pid)" ;;
    cont) kill -CONT "$(cat pulse.pid)" ;;
    kill)
      kill -KILL "$(cat pulse.pid)"
      while kill -0 "$(cat pulse.pid)" 2>/dev/null; do sleep 0.05; done ;;
    record)
      n=$(($(cat recordings 2>/dev/null || echo 0) + 1))
      echo $n >recordings
      parec --latency-msec=20 -d pelqor_null.monitor --format=s16le --rate=44100 --channels=1 --raw \
        >"recording$n.raw" </dev/null 2>/dev/null &
      echo $! >parec.pid
      echo $! >>started.pids
      # The server's monitor of an idle sink may take a second or two to deliver anything; a
      # sound played before that is missing its start from the capture, not from the output.
      for _ in $(seq 100); do [ -s "recording$n.raw" ] && break; sleep 0.1; done
      sleep 0.2 ;;
    end-record)
      sleep 0.5  # what the capture still holds
      kill "$(cat parec.pid)" ;;
  esac
  exit 0
fi

driver=$1
compare=$2
render=$3
self=$(realpath "$0")
work=$(mktemp -d /tmp/pelqor-sound-faults.XXXXXX)
cleanup() {
  if [ -f "$work/started.pids" ]; then
    while read -r pid; do kill -KILL "$pid" 2>/dev/null || true; done <"$work/started.pids"
  fi
  if [ -n "${PELQOR_E2E_KEEP:-}" ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime PULSE_RUNTIME_PATH=$work/runtime
export PULSE_SERVER=unix:$work/native PELQOR_FAULTS_WORK=$work
unset DISPLAY
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
control() { bash "$self" control "$@"; }

echo "== the window"
"$driver" "$self" "$work"
"$compare" "$work/recording1.raw" "$work/heard1.wav"
"$compare" "$work/recording2.raw" "$work/heard2.wav"

# --play: prints its line and returns with its status within the sound's length (about 5.8 s)
# plus a few seconds. Arguments: what to do to the server 2 s in, the status and the line wanted.
play() {
  local fault=$1 want=$2 line=$3
  local started=$SECONDS status=0
  if [ "$fault" != none ]; then (sleep 2 && control "$fault") & fi
  "$render" --play --text "PARIS PARIS PARIS" -o "$work/play.wav" 2>"$work/play.err" || status=$?
  wait
  local took=$((SECONDS - started))
  echo "--play, server ${fault}: status $status after ${took} s: $(cat "$work/play.err")"
  [ "$status" = "$want" ] || { echo "FAILED: status $status, wanted $want"; exit 1; }
  if [ -z "$line" ]; then
    [ ! -s "$work/play.err" ] || { echo "FAILED: a line where none was wanted"; exit 1; }
  else
    grep -q "$line" "$work/play.err" || { echo "FAILED: no line '$line'"; exit 1; }
  fi
  [ "$took" -le 11 ] || { echo "FAILED: took ${took} s"; exit 1; }
}
echo "== --play"
control kill 2>/dev/null || true
play none 0 "no sound output; nothing was played"
control start
control record
play none 0 ""
control end-record
"$compare" "$work/recording3.raw" "$work/play.wav"
play kill 1 "of the 5.8 s sound was heard: the sound server went away"
control start
play stop 1 "of the 5.8 s sound was heard: the sound server stopped taking data"
control kill
control start
control stop
play none 1 "0.0 s of the 5.8 s sound was heard: the sound server does not answer"
control kill
echo "every fault handled"
