#!/usr/bin/env bash
# The playback rules and the hand-over of sounds from the engine to a device thread, the copy
# test's next trial rendered on the second core while the window waits for the copy, and a run's
# stages shared by the cores with the helper and spare cores that run them, under ThreadSanitizer:
# builds only those tests (and the engine they drive) in build-tsan, then runs them. A report of a
# data race fails it.
set -euo pipefail
cd "$(dirname "$0")/.."
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake --preset tsan "${launcher[@]}" >/dev/null
cmake --build build-tsan --target playback_tsan_test copytest_ahead_tsan_test two_cores_tsan_test
ctest --test-dir build-tsan -R '^(playback|copytest_ahead|two_cores)_tsan$' --output-on-failure
