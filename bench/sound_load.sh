#!/usr/bin/env bash
# The sound checks on a busy machine: LOOPS busy loops (by default four for every three usable
# cores, a load average of about 20 on 15 cores) run beside a sound check, RUNS times (3 by
# default), and the lines that tell how the sound fared are printed: the sound thread's own
# underruns and the share of the sound heard unchanged. The busy loops end with the script.
# Usage: bash bench/sound_load.sh linux [build]        the window through PulseAudio (sound_e2e)
#        bash bench/sound_load.sh wine [pelqor.exe]    the Windows window under Wine
#                                                      (scripts/windows_window.sh; needs the Wine
#                                                      prefix that scripts/windows.sh makes)
set -euo pipefail
cd "$(dirname "$0")/.."
system=${1:-linux}
cores=$(nproc)
loops=${LOOPS:-$(((cores * 4 + 2) / 3))}
runs=${RUNS:-3}
busy=()
stop() { for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap stop EXIT
for _ in $(seq "$loops"); do
  sh -c 'while :; do :; done' &
  busy+=($!)
done
sleep 5
echo "$loops busy loops on $cores cores: $(uptime | sed 's/.*load/load/')"
for run in $(seq "$runs"); do
  echo "-- run $run"
  case $system in
    linux)
      build=${2:-build}
      ctest --test-dir "$build" -R '^sound_e2e$' --output-on-failure 2>&1 |
        grep -E 'underrun|differ|missing|Passed|Failed' || true
      ;;
    wine)
      exe=${2:-build-windows/pelqor.exe}
      export WINEPREFIX=${WINEPREFIX:-$PWD/build-windows/wine} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
      timeout 900 bash scripts/windows_window.sh "$exe" "$(mktemp -u /tmp/pelqor-load.XXXXXX.png)" 96 build/pelqor-render \
        2>&1 | grep -E "underrun|heard unchanged|Wine's output|sound heard|run dry" || true
      ;;
  esac
  echo "   $(uptime | sed 's/.*load/load/')"
done
