#!/bin/bash
# The window on a virtual display with the accessibility bus, walked by accessibility_tree.py.
# Usage: accessibility_tree.sh PELQOR
set -u
pelqor=$1
here=$(cd "$(dirname "$0")" && pwd)
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp &
xvfb=$!
trap 'kill $xvfb 2>/dev/null' EXIT
sleep 1
DISPLAY=$display PULSE_SERVER=unix:/nonexistent/pelqor QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
  timeout 60 dbus-run-session -- bash -c '
    /usr/libexec/at-spi-bus-launcher --launch-immediately &
    sleep 2
    "$0" &
    app=$!
    sleep 3
    timeout 30 /usr/bin/python3 "$1"
    status=$?
    kill $app
    exit $status' "$pelqor" "$here/accessibility_tree.py"
