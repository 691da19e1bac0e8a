#!/usr/bin/env bash
# Builds and starts Portulan from the runnable tree. On a machine without a display it
# says so, starts Portulan on a virtual display (Xvfb, on a display number no X server
# uses) with a D-Bus session of its own, writes a screenshot of the main window to a
# file whose path it prints, and keeps both running until interrupted: Ctrl+C ends both
# and the script, with status 0 when Portulan ended cleanly. When Portulan runs
# already, the new start brings its window forward, says so and ends; so does this
# script.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh runnable
program=build/Portulan/bin/portulan
if [[ ! -x "$program" ]]; then
  echo "Built build/Portulan; the program itself is not built yet."
  exit 1
fi
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  # Ctrl+C reaches Portulan itself, which quits as File > Quit does.
  exec "$program"
fi

echo "No display here (neither DISPLAY nor WAYLAND_DISPLAY is set): starting Portulan on a virtual display."
scratch=$(mktemp -d)
shot=$PWD/build/portulan-main-window.png
pid=
relay=
bus=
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
  if [[ -n "$bus" ]]; then
    kill "$bus" 2>/dev/null || true
    wait "$bus" 2>/dev/null || true
  fi
  stop_virtual_display
  rm -rf "$scratch"
}
# Ctrl+C reaches this script, but not Portulan or the relay of its messages, which as
# background jobs ignore it: Portulan is ended here, saving first, and what it says on
# its way out is still shown.
interrupted() {
  trap '' INT TERM
  echo
  echo "Ending Portulan and its virtual display."
  local status=0
  if [[ -n "$pid" ]]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" || status=$?
    pid=
  fi
  if [[ -n "$relay" ]]; then
    wait "$relay" || true
    relay=
  fi
  if [[ $status -ne 0 ]]; then echo "Portulan ended with status $status."; fi
  exit "$status"
}
trap cleanup EXIT
trap interrupted INT
trap 'exit 143' TERM

start_virtual_display "$scratch"
# A bus of its own: without one, the first D-Bus client would start a session bus that
# outlives it and leaves its address in ~/.dbus. In a session of its own, as the
# display, so that Ctrl+C does not end it before Portulan.
: >"$scratch/bus"
setsid dbus-daemon --session --nofork --nosyslog --print-address=3 3>"$scratch/bus" \
  >"$scratch/bus.log" 2>&1 &
bus=$!
address=
for _ in $(seq 300); do
  address=$(head -n 1 "$scratch/bus")
  [[ -z "$address" ]] || break
  kill -0 "$bus" 2>/dev/null || break
  sleep 0.1
done
if [[ -z "$address" ]]; then
  echo "The D-Bus session did not start:"
  cat "$scratch/bus.log"
  exit 1
fi
export DBUS_SESSION_BUS_ADDRESS=$address
unset DBUS_SESSION_BUS_PID DBUS_STARTER_ADDRESS DBUS_STARTER_BUS_TYPE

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
    # Its own line, shown above, says so.
    if [[ $status -eq 0 ]] &&
      grep -qxF "Portulan is already running; its window was brought forward." "$scratch/messages"; then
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
