# Sourced by the scripts that show Pelqor's window on a virtual X display: Xvfb at 96 dpi, no
# window manager (so the window has no frame), no sound server. `show_window PELQOR` starts both,
# waits for the window and leaves its line of `xwininfo -root -tree` in $window. Everything
# started here stops when the sourcing script exits.
work=$(mktemp -d /tmp/pelqor-xvfb.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

show_window() {
  Xvfb -displayfd 3 -screen 0 1024x600x24 -dpi 96 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  pids+=($!)
  # A busy machine can take seconds to start either: wait up to 30 s for each.
  for _ in $(seq 300); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { echo "Xvfb did not start:"; cat "$work/xvfb.log"; return 1; }
  export DISPLAY=:$(cat "$work/display")
  PULSE_SERVER=unix:/nonexistent XDG_RUNTIME_DIR=$work QT_QPA_PLATFORM=xcb "$1" 2>"$work/pelqor.log" &
  pids+=($!)
  window=
  for _ in $(seq 300); do
    window=$(xwininfo -root -tree 2>/dev/null | grep '"Pelqor": ("pelqor"' || true)
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "no window appeared:"; cat "$work/pelqor.log"; return 1; }
}
