#!/usr/bin/env bash
# Sets up, builds and starts Pelqor.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default
cmake --build build -j "$(nproc)"
exec ./build/pelqor "$@"
