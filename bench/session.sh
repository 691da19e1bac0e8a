#!/usr/bin/env bash
# Measures Portulan as a person meets it, in one go: builds the program and
# bench_session, then runs it in a private session of its own: a D-Bus session with a
# real, unlocked gnome-keyring and scratch HOME/XDG folders (scripts/with-test-session.sh),
# a new Xvfb (-noreset), the openbox window manager and a trayer system tray. It prints
# the load average beside the figures, and a table with each figure beside its goal.
#
#   bench/session.sh [build-dir] [benchmark flags...]     (build-dir: <repo>/build)
#
# e.g. bench/session.sh build --benchmark_filter=/10000 for the 10,000 connections only.
# Run by hand; tests never run it.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

if [[ ${1:-} == --inside ]]; then
  # In the private session: the display, its window manager and its tray.
  shift
  build=$1
  shift
  source "$repo/scripts/virtual-display.sh"
  scratch=$(mktemp -d)
  wm= tray=
  # Every step, whatever the one before gave: an ended process's status must not cut the
  # clean-up short and leave the display running.
  cleanup() {
    local p
    for p in $tray $wm; do
      kill "$p" 2>/dev/null || true
      wait "$p" 2>/dev/null || true
    done
    stop_virtual_display || true
    rm -rf "$scratch"
  }
  trap cleanup EXIT
  start_virtual_display "$scratch"  # never resets (-noreset)
  openbox --sm-disable >"$scratch/openbox.log" 2>&1 &
  wm=$!
  # The manager is there once it names itself on the root window.
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done
  trayer --edge top --align right --widthtype request --height 24 >"$scratch/trayer.log" 2>&1 &
  tray=$!
  for _ in $(seq 100); do
    xdotool search --class trayer >/dev/null 2>&1 && break
    sleep 0.1
  done
  unset QT_QPA_PLATFORM
  status=0
  "$build/bench/bench_session" "$@" || status=$?
  exit "$status"
fi

build=$repo/build
if [[ $# -gt 0 && $1 != -* ]]; then
  build=$(cd "$1" && pwd)
  shift
fi
for tool in Xvfb openbox trayer xdotool xprop plistutil dbus-run-session gnome-keyring-daemon; do
  command -v "$tool" >/dev/null || {
    echo "session.sh: $tool is missing (bash scripts/deps.sh installs it)" >&2
    exit 1
  }
done
if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
if ! log=$(cmake --build "$build" -j4 --target bench_session 2>&1); then
  echo "$log" >&2
  exit 1
fi
echo "uptime: $(uptime)"
exec dbus-run-session -- bash "$repo/scripts/with-test-session.sh" \
  bash "$repo/bench/session.sh" --inside "$build" "$@"
