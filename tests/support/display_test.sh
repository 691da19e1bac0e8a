# Sourced by the shell tests that run programs on a virtual display, once `source` names
# the source folder: a scratch folder, the virtual display's functions, `fail`, and a
# clean-up at exit that ends the processes in $pid and ${pids[@]}, then the display, and
# removes the scratch folder.
# fail MESSAGE...: says why on standard error, with the program's log ($fail_log) when
# there is one, and ends the test. wait_until COMMAND...: true once COMMAND succeeds,
# false when 30 seconds pass first.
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
