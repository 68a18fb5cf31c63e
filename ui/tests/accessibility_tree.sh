#!/bin/bash
# The window on a virtual display with the accessibility bus, walked by accessibility_tree.py.
# Usage: accessibility_tree.sh PELQOR
set -u
pelqor=$1
here=$(cd "$(dirname "$0")" && pwd)
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp &
xvfb=$!
# The copy test writes its results under the home folder: a home of the walk's own.
home=$(mktemp -d /tmp/pelqor-a11y.XXXXXX)
trap 'kill $xvfb 2>/dev/null; rm -rf "$home"' EXIT
sleep 1
HOME=$home DISPLAY=$display PULSE_SERVER=unix:/nonexistent/pelqor QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
  timeout 100 dbus-run-session -- bash -c '
    /usr/libexec/at-spi-bus-launcher --launch-immediately &
    sleep 2
    "$0" &
    app=$!
    sleep 3
    timeout 80 /usr/bin/python3 "$1"
    status=$?
    kill $app
    exit $status' "$pelqor" "$here/accessibility_tree.py"
