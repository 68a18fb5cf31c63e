#!/usr/bin/env bash
# The playback rules and the hand-over of sounds from the engine to a device thread under
# ThreadSanitizer: builds only that test (and the engine it drives) in build-tsan, then runs it.
# A report of a data race fails it.
set -euo pipefail
cd "$(dirname "$0")/.."
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake --preset tsan "${launcher[@]}" >/dev/null
cmake --build build-tsan --target playback_tsan_test
ctest --test-dir build-tsan -R '^playback_tsan$' --output-on-failure
