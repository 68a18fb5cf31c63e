#!/usr/bin/env bash
# pelqor-copytest for a person at the terminal, on a PulseAudio server of this test's own (a null
# sink at a socket of its own): each trial plays, a copy is read per line, "?" plays a trial again
# with --replays, and the end of standard input stops the test with the trials done kept; at a
# terminal the prompt comes as the sound starts and type-ahead is dropped.
# Stops every process it started.
# Usage: copytest_person.sh <pelqor-copytest> <set-up file with A and B>
set -euo pipefail
program=$1 setup=$2
command -v pulseaudio >/dev/null || { echo "no pulseaudio: skipped"; exit 77; }

work=$(mktemp -d /tmp/pelqor-copytest-person.XXXXXX)
pulse=
cleanup() {
  [ -n "$pulse" ] && kill "$pulse" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime PULSE_RUNTIME_PATH=$work/runtime
export PULSE_SERVER=unix:$work/native LC_ALL=C.UTF-8
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --log-target=file:"$work/pulse.log" \
  -L "module-null-sink sink_name=pelqor_null rate=44100 channels=1 format=s16le" \
  -L "module-native-protocol-unix socket=$work/native auth-anonymous=1" -L "module-always-sink" \
  </dev/null >/dev/null 2>&1 &
pulse=$!
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl set-default-sink pelqor_null

fail() { echo "FAIL: $*"; exit 1; }

# Two trials (one per set-up), the second heard twice: finished.
status=0
printf 'qrktz\n?\n  dl1ab \n' | "$program" --setup "$setup" --seed 11 --trials 1 --replays --out "$work/whole" \
  >"$work/whole.out" 2>"$work/whole.err" || status=$?
[ "$status" = 0 ] || fail "a whole test ended with $status: $(cat "$work/whole.err")"
# Each test's files are in a folder of its own, named by when it began.
whole=$(echo "$work"/whole/*)
[ -f "$whole/trials.csv" ] || fail "no test folder with trials.csv in $work/whole: $(ls -R "$work/whole")"
grep -q '"state": "finished"' "$whole/summary.json" || fail "not finished: $(cat "$whole/summary.json")"
[ "$(grep -c '^[12],' "$whole/trials.csv")" = 2 ] || fail "two trials expected: $(cat "$whole/trials.csv")"
grep -q '^1,[AB],[A-Z]*,qrktz,' "$whole/trials.csv" || fail "trial 1's copy: $(cat "$whole/trials.csv")"
grep -q '^2,[AB],[A-Z]*,  dl1ab ,' "$whole/trials.csv" || fail "trial 2's copy: $(cat "$whole/trials.csv")"
# The replay: trial 2 took two plays of its sound (each about 2 s) before its copy.
awk -F, 'NR == 2 { one = $7 } NR == 3 { if ($7 - one < 3.5) exit 1 }' "$whole/trials.csv" ||
  fail "trial 2 was not played again: $(cat "$whole/trials.csv")"
# Which set-up a trial was is never said to the person.
if grep -Eq '\((A|B)\)|set-up [AB]' "$work/whole.out"; then fail "the person was told: $(cat "$work/whole.out")"; fi

# Standard input ends after one copy: stopped, that trial kept.
status=0
printf 'qrktz\n' | "$program" --setup "$setup" --seed 11 --out "$work/cut" >"$work/cut.out" 2>"$work/cut.err" || status=$?
[ "$status" = 2 ] || fail "a test cut short ended with $status"
cut=$(echo "$work"/cut/*)
grep -q '"stop_reason": "standard input ended"' "$cut/summary.json" || fail "$(cat "$cut/summary.json")"
[ "$(grep -c '^1,' "$cut/trials.csv")" = 1 ] || fail "trial 1 not kept: $(cat "$cut/trials.csv")"
grep -q 'standard input ended. The copy test stopped after 1 trial;' "$work/cut.err" || fail "$(cat "$work/cut.err")"

# At a terminal: the prompt as the sound starts, and type-ahead is no copy.
python3 "$(dirname "$0")/copytest_terminal.py" "$program" "$setup" "$work/terminal" || fail "at a terminal"
echo "copy test at the terminal: OK"
