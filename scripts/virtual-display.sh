# Sourced by scripts that need an X display where there is none.
# start_virtual_display DIR: starts Xvfb on a display number no X server uses yet (Xvfb
# picks it), waits until a client can connect, exports DISPLAY and sets VIRTUAL_DISPLAY_PID.
# Its messages go to DIR/xvfb.log. Returns 1 when Xvfb does not start. Xvfb runs in a
# session of its own: a Ctrl+C meant for the caller must not end the display before the
# programs on it. It never resets: by default an X server resets when its last client
# leaves, which the readiness check is, and a program connecting meanwhile is refused.
start_virtual_display() {
  local dir=$1 number=
  : >"$dir/display"
  setsid Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp -noreset 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
  VIRTUAL_DISPLAY_PID=$!
  for _ in $(seq 300); do
    if [[ $(wc -l <"$dir/display") -ge 1 ]]; then
      number=$(head -n 1 "$dir/display")
      break
    fi
    kill -0 "$VIRTUAL_DISPLAY_PID" 2>/dev/null || break
    sleep 0.1
  done
  if [[ -z "$number" ]]; then
    echo "Xvfb did not start:" >&2
    cat "$dir/xvfb.log" >&2
    return 1
  fi
  # The number can come before the server takes connections on a loaded machine: wait
  # until a client gets in, so the first program started on it does not fail.
  local ready=
  for _ in $(seq 300); do
    if xdpyinfo -display ":$number" >/dev/null 2>&1; then
      ready=1
      break
    fi
    kill -0 "$VIRTUAL_DISPLAY_PID" 2>/dev/null || break
    sleep 0.1
  done
  if [[ -z "$ready" ]]; then
    echo "Xvfb on :$number takes no connections:" >&2
    cat "$dir/xvfb.log" >&2
    return 1
  fi
  export DISPLAY=":$number"
}

# stop_virtual_display: ends the Xvfb that start_virtual_display started.
stop_virtual_display() {
  if [[ -n "${VIRTUAL_DISPLAY_PID:-}" ]]; then
    kill "$VIRTUAL_DISPLAY_PID" 2>/dev/null || true
    wait "$VIRTUAL_DISPLAY_PID" 2>/dev/null || true
    VIRTUAL_DISPLAY_PID=
  fi
}

# wait_for_window PID TITLE: prints the id of the first shown window of process PID
# titled exactly TITLE, waiting up to 30 seconds; returns 1 (printing nothing) when the
# process ends or no such window shows.
wait_for_window() {
  local pid=$1 title=$2 window=
  for _ in $(seq 300); do
    window=$(xdotool search --onlyvisible --pid "$pid" --name "^${title}\$" 2>/dev/null | head -n 1 || true)
    if [[ -n "$window" ]]; then
      echo "$window"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
