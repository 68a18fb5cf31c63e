#!/usr/bin/env bash
# The engine and the window on Windows: cross-builds the renderer, the window and the engine's
# tests with mingw-w64 (cmake/mingw-w64.cmake, in build-windows), runs the tests under Wine,
# renders a table of settings under Wine that must be byte-identical to the Linux renderer's
# (default build folder build), drives the window under Wine on a virtual X display at 100 %,
# 150 % and 200 % display scaling (scripts/windows_window.sh), and installs, starts and uninstalls
# the installer silently under Wine. `scripts/windows.sh zip` only makes build-windows/pelqor-VERSION-windows-x86_64.zip.
# Usage: scripts/windows.sh [check|zip] [Linux build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-check}
linux=${2:-build}
windows=build-windows

if [ "$mode" = zip ]; then
  version=$(sed -n 's/^project(Pelqor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
  zip=$PWD/$windows/pelqor-$version-windows-x86_64.zip
  rm -f "$zip"
  # For those who want no installer: the window (when built) and the renderer, linked statically,
  # needing no DLL beyond those of Windows itself. Stripped of their debugging information, which
  # stays in the build folder's copies.
  stage=$(mktemp -d)
  for exe in pelqor.exe pelqor-render.exe; do
    [ -f "$windows/$exe" ] && x86_64-w64-mingw32-strip -o "$stage/$exe" "$windows/$exe"
  done
  (cd "$stage" && zip -q -X "$zip" ./*.exe)
  rm -rf "$stage"
  echo "$zip"
  exit 0
fi

cmake --preset windows >/dev/null
cmake --build "$windows" -j "$(nproc)" --target pelqor-render pelqor accessibility_probe engine_tests
[ -x "$linux/pelqor-render" ] || cmake --build "$linux" -j "$(nproc)" --target pelqor-render

# A Wine prefix of its own in the build folder, started once (the first start takes a while).
export WINEPREFIX=$PWD/$windows/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
[ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1
status=0
# Wine now and then fails to start a program at all (its server still busy with the last one);
# such a start is tried again, and said, rather than taken for the program's failure.
run_wine() {
  for attempt in 1 2 3; do
    wine "$@" && return 0
    echo "wine: '$*' failed (attempt $attempt)" >&2
    sleep 2
  done
  return 1
}
echo "-- engine_tests.exe under Wine (on a display of its own: some tests make windows)"
# A server started without a display (by wineboot) must not be joined: its windows cannot be made.
wineserver -w
xvfb-run -a wine "$windows/tests/engine_tests.exe" --gtest_brief=1 | tr -d '\r' || status=1
wineserver -w  # and the renders start a server of their own, this one gone with its display

echo "-- renders under Wine against the Linux renderer"
work=$(mktemp -d /tmp/pelqor-windows.XXXXXX)
trap 'rm -rf "$work"' EXIT
settings=(
  ""
  "--keying hard" "--keying normal" "--keying soft" "--keying ringing" "--keying chirp"
  "--chirp --text PARIS"
  "--qrm --qrm-power 40 --qrm-gain 7.5 --qrm-pitch 1130"
  "--noise 60 --qrn 40"
  "--test B --power 5 --gain 3"
  "--test B --power 0.25 --gain -13.7 --keying soft --chirp --qrm --noise 30 --qrn 10 --bandwidth 20 --af-gain 3"
  "--power 1e3 --gain 20 --pitch 1234 --speed 97 --no-filter"
  "--pitch 2000000 --text EEE"
  "--fading qsb-fast --qrm --qrm-fading flutter --noise 20 --seed 7"
  "--test B --fading ccir-poor --text PARIS --seed 4000000000"
  "--cw-filter 250 --noise 30 --qrn 20"
  "--test B --cw-filter 500 --cw-centre 900 --cw-shape soft --agc slow --qrm --noise 20 --qrn 60"
  "--power 1e6 --cw-filter 500 --agc fast --noise 10"
  "--noise 20 --qrn 30 --loudness -23"
  "--cw-filter 100 --agc fast --noise 20 --qrn 100 --fading qsb-slow --seed 3 --loudness -16.5"
)
differ=0
for i in "${!settings[@]}"; do
  # shellcheck disable=SC2086
  "$linux/pelqor-render" ${settings[$i]} -o "$work/linux-$i.wav"
  # shellcheck disable=SC2086
  run_wine "$windows/pelqor-render.exe" ${settings[$i]} -o "Z:$work/windows-$i.wav" || true
  if cmp -s "$work/linux-$i.wav" "$work/windows-$i.wav"; then
    echo "same:   ${settings[$i]:-(default)}"
  else
    echo "DIFFER: ${settings[$i]:-(default)}"
    differ=$((differ + 1))
  fi
done
# Standard output is written in binary.
run_wine "$windows/pelqor-render.exe" --text TEST -o - >"$work/stdout.wav" || true
"$linux/pelqor-render" --text TEST -o "$work/linux-stdout.wav"
cmp -s "$work/stdout.wav" "$work/linux-stdout.wav" || { echo "DIFFER: -o - (standard output)"; differ=$((differ + 1)); }
# A decimal comma where the locale has one, read to the same value as the Linux renderer's.
LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8 run_wine "$windows/pelqor-render.exe" --power 1,5 --gain 2,25 -o "Z:$work/comma.wav" || true
"$linux/pelqor-render" --power 1.5 --gain 2.25 -o "$work/linux-comma.wav"
cmp -s "$work/comma.wav" "$work/linux-comma.wav" || { echo "DIFFER: --power 1,5 --gain 2,25 in a German locale"; differ=$((differ + 1)); }
((differ == 0)) || status=1
echo "windows: $differ of $((${#settings[@]} + 2)) renders differ"

echo "-- the window under Wine"
for dpi in 96 144 192; do
  bash scripts/windows_window.sh "$windows/pelqor.exe" "$windows/window-$dpi.png" "$dpi" "$linux/pelqor-render" || status=1
done

echo "-- the installer under Wine"
if command -v makensis >/dev/null; then
  version=$(sed -n 's/^project(Pelqor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
  setup=$windows/pelqor-$version-setup.exe
  cmake --build "$windows" --target installer >/dev/null
  echo "installer: $(basename "$setup"), $(stat -c %s "$setup") bytes"
  installed=$WINEPREFIX/drive_c/Program\ Files/Pelqor
  menu=$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start\ Menu/Programs/Pelqor.lnk
  key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Pelqor'
  wineserver -w
  run_wine "$setup" /S
  wineserver -w
  if [ -f "$installed/pelqor.exe" ] && [ -f "$installed/pelqor-render.exe" ] && [ -f "$installed/uninstall.exe" ] &&
    [ -f "$menu" ] && wine reg query "$key" /v DisplayVersion 2>/dev/null | grep -q "$version"; then
    echo "installer: installed silently, with its Start-menu entry and uninstall entry"
  else
    echo "installer: FAILED to install"
    status=1
  fi
  # The installed programs run: the renderer renders as the Linux one, the window comes up.
  run_wine "$installed/pelqor-render.exe" --text TEST -o "Z:$work/installed.wav" || true
  cmp -s "$work/installed.wav" "$work/linux-stdout.wav" || { echo "installer: the installed renderer DIFFERS"; status=1; }
  bash scripts/windows_window.sh "$installed/pelqor.exe" "$windows/window-installed.png" 144 | grep -v screenshot |
    sed 's/^window:/installed window:/' || status=1
  wineserver -w
  # The uninstaller runs from a copy of itself, so that it can remove its own file: wait for it.
  run_wine "$installed/uninstall.exe" /S
  for _ in $(seq 300); do [ -e "$installed" ] || break; sleep 0.1; done
  wineserver -w
  if [ -e "$installed" ] || [ -e "$menu" ] || wine reg query "$key" >/dev/null 2>&1; then
    echo "installer: the uninstaller LEFT something behind"
    status=1
  else
    echo "installer: uninstalled silently, nothing left behind"
  fi
else
  echo "installer: makensis missing, not checked"
fi
exit $status
