#!/usr/bin/env bash
# Makes the Debian package of Pelqor (pelqor_VERSION_amd64.deb) with CPack from a build folder
# (default build; it is configured and built first when needed), and, when the Windows build
# (build-windows, scripts/windows.sh) is there, a zip of pelqor.exe and pelqor-render.exe.
# Usage: scripts/package.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [ ! -f "$build/CPackConfig.cmake" ]; then
  cmake -S . -B "$build" --preset default
fi
# Everything the package installs, and nothing more (no tests, no benchmarks).
cmake --build "$build" -j "$(nproc)" --target pelqor_installed
(cd "$build" && cpack -G DEB)
ls "$build"/pelqor_*.deb
if [ -f build-windows/pelqor-render.exe ]; then
  bash scripts/windows.sh zip
fi
