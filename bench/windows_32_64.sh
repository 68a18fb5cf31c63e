#!/usr/bin/env bash
# The 32-bit and the 64-bit Windows renderer side by side under Wine, so that the installer's
# choice (the 64-bit programs on 64-bit Windows) rests on a measurement: each render a whole
# process, timed by the shell's microsecond clock, the two builds in turn RUNS times (7 by
# default), medians printed; on every core, then on two (taskset -c 2,3). The executables are
# stripped first, as the installer ships them. A render of one letter is the cost of starting a
# process under Wine (the Linux renderer takes a few milliseconds for the longest image), which the
# other renders include. So the engine's own time is measured too, in process: the engine tests
# that make whole runs (gtest's total time of them), each build RUNS times in turn, medians.
#   the 64-bit build in a 64-bit prefix (build-windows/wine), as on 64-bit Windows
#   the 32-bit build in the same prefix (WoW64), as it would run on 64-bit Windows
#   the 32-bit build in a 32-bit prefix (build-windows32/wine), as on 32-bit Windows
# Needs both builds (bash scripts/windows.sh makes them).
# Usage: bash bench/windows_32_64.sh
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-7}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
long="CQ CQ DE QX9QQQ QX9QQQ PSE K CQ CQ DE QX9QQQ QX9QQQ PSE K CQ CQ DE QX9QQQ QX9QQQ PSE K"
long="$long $long"
names=("one letter" "20 s, the controls at their defaults" "20 s, noise, QRN, QRM" "20 s, CW filter, AGC, fading, loudness")
settings=(
  "--text E"
  ""
  "--noise 30 --qrn 20 --qrm"
  "--cw-filter 250 --agc fast --fading ccir-poor --noise 20 --qrn 30 --loudness -16.5"
)
builds=("64-bit" "32-bit on 64-bit" "32-bit on 32-bit")
x86_64-w64-mingw32-strip -o "$work/render64.exe" build-windows/pelqor-render.exe
i686-w64-mingw32-strip -o "$work/render32.exe" build-windows32/pelqor-render.exe
exes=("$work/render64.exe" "$work/render32.exe" "$work/render32.exe")
prefixes=("$PWD/build-windows/wine" "$PWD/build-windows/wine" "$PWD/build-windows32/wine")
arches=(win64 win64 win32)

timed() {  # record file, then the command; appends its wall time in microseconds
  local record=$1 start end
  shift
  start=${EPOCHREALTIME/[.,]/}
  "$@" >/dev/null
  end=${EPOCHREALTIME/[.,]/}
  echo "$((end - start))" >>"$record"
}
median() { sort -n "$1" | awk '{v[NR] = $1} END {printf "%.3f", v[int((NR + 1) / 2)] / 1e6}'; }

for cores in all 2,3; do
  pin=()
  [ "$cores" = all ] || pin=(taskset -c "$cores")
  for b in "${!builds[@]}"; do  # each prefix's server started before the first timed run
    WINEPREFIX=${prefixes[$b]} WINEARCH=${arches[$b]} "${pin[@]}" wine "${exes[$b]}" --help >/dev/null
  done
  for _ in $(seq "$runs"); do
    for s in "${!settings[@]}"; do
      for b in "${!builds[@]}"; do
        args=(-o "Z:$work/out.wav")
        [ "$s" = 0 ] || args+=(--text "$long")
        # shellcheck disable=SC2086
        WINEPREFIX=${prefixes[$b]} WINEARCH=${arches[$b]} timed "$work/$cores-$s-$b" \
          "${pin[@]}" wine "${exes[$b]}" ${settings[$s]} "${args[@]}"
      done
    done
  done
  for b in "${!builds[@]}"; do WINEPREFIX=${prefixes[$b]} wineserver -k 2>/dev/null || true; done
  echo "cores: $cores (median of $runs, seconds)"
  printf '  %-42s %10s %18s %18s\n' "" "${builds[@]}"
  for s in "${!settings[@]}"; do
    printf '  %-42s %10s %18s %18s\n' "${names[$s]}" "$(median "$work/$cores-$s-0")" "$(median "$work/$cores-$s-1")" \
      "$(median "$work/$cores-$s-2")"
  done
done

# The engine in process: the tests that make whole runs, each build's gtest total.
filter='Settings/WholeRun.*:Run.*:FastStages.*:TwoCores.*:PropagationInARun.*:ReceiverInTheRun.*'
tests=(build-windows/tests/engine_tests.exe build-windows32/tests/engine_tests.exe build-windows32/tests/engine_tests.exe)
for cores in all 2,3; do
  pin=()
  [ "$cores" = all ] || pin=(taskset -c "$cores")
  for _ in $(seq "$runs"); do
    for b in "${!builds[@]}"; do
      WINEPREFIX=${prefixes[$b]} WINEARCH=${arches[$b]} "${pin[@]}" wine "${tests[$b]}" --gtest_filter="$filter" 2>/dev/null |
        tr -d '\r' | sed -n 's/.*ran. (\([0-9]*\) ms total)/\1/p' >>"$work/tests-$cores-$b"
    done
  done
  for b in "${!builds[@]}"; do WINEPREFIX=${prefixes[$b]} wineserver -k 2>/dev/null || true; done
  tms() { sort -n "$1" | awk '{v[NR] = $1} END {printf "%.2f", v[int((NR + 1) / 2)] / 1e3}'; }
  echo "cores: $cores, the engine's whole-run tests in process (median of $runs, seconds)"
  printf '  %-42s %10s %18s %18s\n' "" "${builds[@]}"
  printf '  %-42s %10s %18s %18s\n' "$(echo "$filter" | tr -d '.*' | cut -c1-42)" "$(tms "$work/tests-$cores-0")" \
    "$(tms "$work/tests-$cores-1")" "$(tms "$work/tests-$cores-2")"
done
