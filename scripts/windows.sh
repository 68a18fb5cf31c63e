#!/usr/bin/env bash
# The engine and the window on Windows, 64-bit and 32-bit: cross-builds the renderer, the window
# and the engine's tests with mingw-w64 (cmake/mingw-w64.cmake in build-windows,
# cmake/mingw-w64-i686.cmake in build-windows32), runs both builds' tests under Wine (the 32-bit
# ones in a 32-bit Wine), renders a table of settings with both under Wine that must be
# byte-identical to the Linux renderer's (the Linux build folder, default build, is configured
# and its renderer built when missing, so that this runs in a fresh clone), drives the window
# under Wine on a virtual X display at 100 %, 150 % and 200 % display scaling and the 32-bit
# window at 100 % (scripts/windows_window.sh), and installs, starts and uninstalls the installer
# silently in a 64-bit and in a 32-bit Wine, the 64-bit one with the window running.
# `scripts/windows.sh zip` only makes build-windows/pelqor-VERSION-windows-x86_64.zip and, with the
# 32-bit build there, build-windows32/pelqor-VERSION-windows-x86.zip; `scripts/windows.sh installer`
# builds and checks the installer alone.
# Usage: scripts/windows.sh [check|zip|installer] [Linux build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-check}
linux=${2:-build}
windows=build-windows
windows32=build-windows32
version=$(sed -n 's/^project(Pelqor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

if [ "$mode" = zip ]; then
  # For those who want no installer: the window (when built) and the renderer, linked statically,
  # needing no DLL beyond those of Windows itself. Stripped of their debugging information, which
  # stays in the build folder's copies.
  for build in "$windows:x86_64:x86_64" "$windows32:x86:i686"; do
    IFS=: read -r dir name triplet <<<"$build"
    [ -f "$dir/pelqor-render.exe" ] || continue
    zip=$PWD/$dir/pelqor-$version-windows-$name.zip
    rm -f "$zip"
    stage=$(mktemp -d)
    for exe in pelqor.exe pelqor-render.exe; do
      [ -f "$dir/$exe" ] && "$triplet-w64-mingw32-strip" -o "$stage/$exe" "$dir/$exe"
    done
    (cd "$stage" && zip -q -X "$zip" ./*.exe)
    rm -rf "$stage"
    echo "$zip"
  done
  exit 0
fi

cmake --preset windows >/dev/null
cmake --build "$windows" -j "$(nproc)" --target pelqor-render pelqor accessibility_probe engine_tests
cmake --preset windows32 >/dev/null
cmake --build "$windows32" -j "$(nproc)" --target pelqor-render pelqor accessibility_probe engine_tests
# The Linux renderer the renders are compared with; in a fresh clone, its build configured first.
if [ ! -f "$linux/CMakeCache.txt" ]; then
  cmake -S . -B "$linux" --preset default >/dev/null
fi
cmake --build "$linux" -j "$(nproc)" --target pelqor-render

# A Wine prefix of its own in each build folder, started once (the first start takes a while):
# 64-bit in build-windows/wine, 32-bit (a Wine of 32-bit Windows, WINEARCH=win32) in
# build-windows32/wine. `bits 64` or `bits 32` makes one of them the one `wine` uses.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
bits() {
  if [ "$1" = 64 ]; then
    export WINEPREFIX=$PWD/$windows/wine WINEARCH=win64
  else
    export WINEPREFIX=$PWD/$windows32/wine WINEARCH=win32
  fi
  [ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1
  wineserver -w
}
bits 64
bits 32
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
work=$(mktemp -d /tmp/pelqor-windows.XXXXXX)
trap 'rm -rf "$work"' EXIT

if [ "$mode" = check ]; then
# Both builds' tests at once, each in its own prefix (their own servers) and on a display of its
# own (some tests make windows; a server started without a display, by wineboot, must not be
# joined), each report printed whole when both are done.
echo "-- engine_tests.exe under Wine, 64-bit and 32-bit (on displays of their own)"
tests_of() {  # bits, display number to start looking from
  bits "$1"
  local dir=$([ "$1" = 64 ] && echo "$windows" || echo "$windows32")
  xvfb-run -a -n "$2" wine "$dir/tests/engine_tests.exe" --gtest_brief=1 >"$work/tests-$1.log" 2>&1 || return 1
  wineserver -w  # the renders start a server of their own, this one gone with its display
}
tests_of 64 99 &
tests64=$!
(tests_of 32 199) &
tests32=$!
wait "$tests64" || status=1
wait "$tests32" || status=1
for b in 64 32; do
  echo "- $b-bit"
  tr -d '\r' <"$work/tests-$b.log" | grep -v '^X connection to'
done

echo "-- renders under Wine, 64-bit and 32-bit, against the Linux renderer"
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
  "--cw-filter 500 --apf 80 --notch 813:40 --carrier 813:20 --noise 20 --qrn 30"
  "--test B --cw-filter 500 --cw-shape soft --notch auto --carrier 845:15 --agc fast --noise 40"
)
for i in "${!settings[@]}"; do
  # shellcheck disable=SC2086
  "$linux/pelqor-render" ${settings[$i]} -o "$work/linux-$i.wav"
done
"$linux/pelqor-render" --text TEST -o "$work/linux-stdout.wav"
"$linux/pelqor-render" --power 1.5 --gain 2.25 -o "$work/linux-comma.wav"
renders_of() {  # bits, build folder: each render's verdict into $work/renders-BITS.log
  bits "$1"
  local exe=$2/pelqor-render.exe log=$work/renders-$1.log differ=0
  : >"$log"
  for i in "${!settings[@]}"; do
    # shellcheck disable=SC2086
    run_wine "$exe" ${settings[$i]} -o "Z:$work/windows$1-$i.wav" 2>>"$log" || true
    if cmp -s "$work/linux-$i.wav" "$work/windows$1-$i.wav"; then
      echo "same:   ${settings[$i]:-(default)}" >>"$log"
    else
      echo "DIFFER: ${settings[$i]:-(default)}" >>"$log"
      differ=$((differ + 1))
    fi
  done
  # Standard output is written in binary.
  run_wine "$exe" --text TEST -o - >"$work/stdout$1.wav" 2>>"$log" || true
  cmp -s "$work/stdout$1.wav" "$work/linux-stdout.wav" ||
    { echo "DIFFER: -o - (standard output)" >>"$log"; differ=$((differ + 1)); }
  # A decimal comma where the locale has one, read to the same value as the Linux renderer's.
  LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8 run_wine "$exe" --power 1,5 --gain 2,25 -o "Z:$work/comma$1.wav" 2>>"$log" ||
    true
  cmp -s "$work/comma$1.wav" "$work/linux-comma.wav" ||
    { echo "DIFFER: --power 1,5 --gain 2,25 in a German locale" >>"$log"; differ=$((differ + 1)); }
  echo "windows $1-bit: $differ of $((${#settings[@]} + 2)) renders differ" >>"$log"
  wineserver -w
  ((differ == 0))
}
renders_of 64 "$windows" &
renders64=$!
(renders_of 32 "$windows32") &
renders32=$!
wait "$renders64" || status=1
wait "$renders32" || status=1
for b in 64 32; do
  echo "- $b-bit"
  cat "$work/renders-$b.log"
done

echo "-- the window under Wine"
bits 64
for dpi in 96 144 192; do
  bash scripts/windows_window.sh "$windows/pelqor.exe" "$windows/window-$dpi.png" "$dpi" "$linux/pelqor-render" || status=1
done
echo "- 32-bit"
bits 32
bash scripts/windows_window.sh "$windows32/pelqor.exe" "$windows32/window-96.png" 96 "$linux/pelqor-render" |
  sed 's/^/32-bit /' || status=1

fi

"$linux/pelqor-render" --text TEST -o "$work/linux-stdout.wav"
echo "-- the installer under Wine"
if command -v makensis >/dev/null; then
  setup=$windows/pelqor-$version-setup.exe
  cmake --build "$windows" --target installer >/dev/null
  echo "installer: $(basename "$setup"), $(stat -c %s "$setup") bytes; $(file -b "$setup" | cut -d, -f1)"
  # One installer for both: in a 64-bit Windows the 64-bit programs, in a 32-bit one the 32-bit
  # programs, each where that system keeps its programs, with the entries it says.
  key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Pelqor'
  for b in 64 32; do
    bits "$b"
    installed=$WINEPREFIX/drive_c/Program\ Files/Pelqor
    menu=$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start\ Menu/Programs/Pelqor
    desktop=$WINEPREFIX/drive_c/users/Public/Desktop/Pelqor.lnk
    kind=$([ "$b" = 64 ] && echo "PE32+ executable (GUI) x86-64" || echo "PE32 executable (GUI) Intel 80386")
    # The 32-bit one with the desktop shortcut chosen (/DESKTOP), the 64-bit one without.
    options=(/S)
    [ "$b" = 64 ] || options+=(/DESKTOP)
    run_wine "$setup" "${options[@]}"
    wineserver -w
    # The key as the system's own programs see it (on 64-bit, the 64-bit view: Wine's `reg` there
    # is the 32-bit one unless told).
    view=()
    [ "$b" = 32 ] || view=(/reg:64)
    entries=$(wine reg query "$key" "${view[@]}" 2>/dev/null | tr -d '\r' || true)
    size=$(echo "$entries" | sed -n 's/.*EstimatedSize *REG_DWORD *\(0x[0-9a-f]*\).*/\1/p')
    if [ -f "$installed/pelqor.exe" ] && [ -f "$installed/pelqor-render.exe" ] && [ -f "$installed/uninstall.exe" ] &&
      [ -f "$installed/pelqor.txt" ] && [ -f "$installed/pelqor-render.txt" ] &&
      file -b "$installed/pelqor.exe" | grep -q "^$kind" && [ -f "$menu/Pelqor.lnk" ] &&
      [ -f "$menu/Pelqor renderer (command prompt).lnk" ] && [ -f "$menu/Pelqor manual.lnk" ] &&
      [ -f "$menu/pelqor-render manual.lnk" ] && echo "$entries" | grep -q "DisplayVersion.*$version" &&
      echo "$entries" | grep -q "Publisher.*The Pelqor maintainers" && [ -n "$size" ] &&
      { [ "$b" = 64 ] || [ -f "$desktop" ]; } && { [ "$b" = 32 ] || [ ! -e "$desktop" ]; }; then
      echo "installer $b-bit: installed silently ($kind), with its Start-menu entries, manuals and uninstall entry" \
        "(Publisher, EstimatedSize $((size)) KiB)$([ "$b" = 32 ] && echo ", and the desktop shortcut asked for")"
    else
      echo "installer $b-bit: FAILED to install"
      ls -la "$installed" "$menu" 2>&1 | sed 's/^/  /'
      echo "$entries" | sed 's/^/  /'
      status=1
    fi
    # The installed programs run: the renderer renders as the Linux one, also at the prompt that
    # the Start menu's entry opens; the window comes up.
    run_wine "$installed/pelqor-render.exe" --text TEST -o "Z:$work/installed$b.wav" || true
    cmp -s "$work/installed$b.wav" "$work/linux-stdout.wav" || { echo "installer $b-bit: the installed renderer DIFFERS"; status=1; }
    # (What the entry gives cmd after /k, here after /c; the whole help read, so that nothing in the
    # pipe is cut off by its first line and stopped by SIGPIPE.)
    prompt=$(wine cmd /c set 'PATH=C:\Program Files\Pelqor;%PATH%' '&' cd /d '%USERPROFILE%' '&' pelqor-render --help \
      2>/dev/null | tr -d '\r' | sed -n 1p)
    if [ "$prompt" = "Usage: pelqor-render -o FILE [options]" ]; then
      echo "installer $b-bit: the renderer's command prompt finds pelqor-render"
    else
      echo "installer $b-bit: the renderer's command prompt does NOT find pelqor-render: '$prompt'"
      status=1
    fi
    wineserver -w
    if [ "$b" = 64 ]; then
      bash scripts/windows_window.sh "$installed/pelqor.exe" "$windows/window-installed.png" 144 | grep -v screenshot |
        sed 's/^window:/installed window:/' || status=1
    fi
    # Uninstalled while the window runs (the 64-bit one): the uninstaller closes it and then
    # removes everything. It runs from a copy of itself, so that it can remove its own file:
    # wait for it.
    xvfb=
    if [ "$b" = 64 ]; then
      Xvfb -displayfd 3 -screen 0 1600x900x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
      xvfb=$!
      for _ in $(seq 300); do [ -s "$work/display" ] && break; sleep 0.1; done
      export DISPLAY=:$(cat "$work/display")
      wine "$installed/pelqor.exe" --dump-layout "Z:$work/running.txt" >/dev/null 2>&1 &
      running=$!
      for _ in $(seq 600); do [ -s "$work/running.txt" ] && break; sleep 0.1; done
      [ -s "$work/running.txt" ] || { echo "installer: the installed window did not start"; status=1; }
    fi
    # A file still in use (the 32-bit renderer, held writing into a pipe nobody reads yet) stops a
    # silent uninstallation with its entry and uninstaller kept, so that it can be run again.
    if [ "$b" = 32 ]; then
      mkfifo "$work/pipe"
      wine "$installed/pelqor-render.exe" --text TEST -o "Z:$work/pipe" >/dev/null 2>&1 &
      held=$!
      sleep 2
      run_wine "$installed/uninstall.exe" /S || true
      for _ in $(seq 100); do [ -e "$installed/pelqor.exe" ] || break; sleep 0.1; done
      sleep 1
      if [ -f "$installed/pelqor-render.exe" ] && [ -f "$installed/uninstall.exe" ] && [ ! -e "$installed/pelqor.exe" ] &&
        wine reg query "$key" >/dev/null 2>&1; then
        echo "installer 32-bit: uninstalling with pelqor-render running stopped, its entry and uninstaller kept"
      else
        echo "installer 32-bit: uninstalling with pelqor-render running did NOT stop with its entry kept"
        ls -la "$installed" 2>&1 | sed 's/^/  /'
        status=1
      fi
      cat "$work/pipe" >/dev/null
      wait "$held" || true
      wineserver -w
    fi
    run_wine "$installed/uninstall.exe" /S || true
    for _ in $(seq 300); do [ -e "$installed" ] || break; sleep 0.1; done
    if [ -n "$xvfb" ]; then
      for _ in $(seq 100); do kill -0 "$running" 2>/dev/null || break; sleep 0.1; done
      if kill -0 "$running" 2>/dev/null; then
        echo "installer: the running window was NOT closed by the uninstaller"
        status=1
        kill "$running" 2>/dev/null || true
      fi
      wineserver -k 2>/dev/null || true
      kill "$xvfb" 2>/dev/null || true
      wait "$xvfb" 2>/dev/null || true
      unset DISPLAY
    fi
    wineserver -w
    if [ -e "$installed" ] || [ -e "$menu" ] || [ -e "$desktop" ] || wine reg query "$key" "${view[@]}" >/dev/null 2>&1; then
      echo "installer $b-bit: the uninstaller LEFT something behind"
      ls -la "$installed" "$menu" 2>&1 | sed 's/^/  /'
      status=1
    else
      echo "installer $b-bit: uninstalled silently$([ "$b" = 64 ] && echo " with the window running (closed first)")," \
        "nothing left behind"
    fi
  done
else
  echo "installer: makensis missing, not checked"
fi
exit $status
