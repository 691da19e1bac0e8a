# Sourced by the shell tests that run programs on a virtual display, once `source` names
# the source folder: a scratch folder, the virtual display's functions, `fail`, and a
# clean-up at exit that ends the processes in $pid and ${pids[@]}, then the display, and
# removes the scratch folder.
# fail MESSAGE...: says why on standard error, with the program's log ($fail_log) when
# there is one, and ends the test. wait_until COMMAND...: true once COMMAND succeeds,
# false when 30 seconds pass first. start_desktop: the virtual display with a real window
# manager (openbox) on it, and HOME and the XDG folders in the scratch folder.
scratch=$(mktemp -d)
pid=
pids=()
fail_log=
source "$source/scripts/virtual-display.sh"
cleanup() {
  local p
  for p in $pid "${pids[@]}"; do
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  stop_virtual_display
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  if [[ -n "$fail_log" && -f "$fail_log" ]]; then sed 's/^/portulan: /' "$fail_log" >&2; fi
  exit 1
}
wait_until() {
  for _ in $(seq 300); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}
start_desktop() {
  start_virtual_display "$scratch"
  mkdir -p "$scratch"/{home,config,data,runtime}
  chmod 700 "$scratch/runtime"
  export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data
  export XDG_RUNTIME_DIR=$scratch/runtime
  wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }
  # A server that resets when its first client leaves can turn away the next one: a
  # window manager that could not connect is started again.
  for _ in 1 2 3; do
    openbox >"$scratch/openbox.log" 2>&1 &
    pids+=($!)
    wait_until wm_running || kill -0 "${pids[-1]}" 2>/dev/null || continue
    break
  done
  wm_running || { cat "$scratch/openbox.log" >&2; fail "openbox did not start"; }
}
