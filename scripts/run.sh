#!/usr/bin/env bash
# Builds and starts Portulan from the runnable tree. On a machine without a display it
# says so, starts Portulan on a virtual display (Xvfb, on a display number no X server
# uses), writes a screenshot of the main window to a file whose path it prints, and
# keeps both running until interrupted: Ctrl+C ends both. When Portulan runs already,
# the new start brings its window forward and ends; so does this script, saying so.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh runnable
program=build/Portulan/bin/portulan
if [[ ! -x "$program" ]]; then
  echo "Built build/Portulan; the program itself is not built yet."
  exit 1
fi
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec "$program"
fi

echo "No display here (neither DISPLAY nor WAYLAND_DISPLAY is set): starting Portulan on a virtual display."
scratch=$(mktemp -d)
shot=$PWD/build/portulan-main-window.png
pid=
relay=
source scripts/virtual-display.sh
cleanup() {
  # A second Ctrl+C must not cut the clean-up short and leave the rest running.
  trap '' INT TERM
  if [[ -n "$pid" ]]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  if [[ -n "$relay" ]]; then
    kill "$relay" 2>/dev/null || true
    wait "$relay" 2>/dev/null || true
  fi
  stop_virtual_display
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'echo; echo "Ending Portulan and its virtual display."; exit 130' INT
trap 'exit 143' TERM

start_virtual_display "$scratch"
# What Portulan says goes to a file, which is shown as it grows: a start that finds
# Portulan running already says so there, and ends. The file is there before the relay
# starts to read it.
: >"$scratch/messages"
QT_QPA_PLATFORM=xcb "$program" 2>>"$scratch/messages" &
pid=$!
tail -s 0.1 -n +1 -f --pid="$pid" "$scratch/messages" >&2 &
relay=$!
if ! window=$(wait_for_window "$pid" Portulan); then
  if kill -0 "$pid" 2>/dev/null; then
    echo "Portulan's main window did not show within 30 seconds."
  else
    status=0
    wait "$pid" || status=$?
    pid=
    wait "$relay" || true  # all it said is shown
    relay=
    if [[ $status -eq 0 ]] &&
      grep -qxF "Portulan is already running; its window was brought forward." "$scratch/messages"; then
      echo "Portulan was running already and brought its window forward: no second one was started."
      exit 0
    fi
    echo "Portulan ended (status $status) before its main window showed."
  fi
  exit 1
fi
sleep 0.5  # let the window finish drawing
import -window "$window" "$shot"
echo "Portulan runs on the virtual display $DISPLAY."
echo "Screenshot of its main window: $shot"
echo "Press Ctrl+C to end Portulan and the virtual display."
status=0
wait "$pid" || status=$?
pid=
exit "$status"
