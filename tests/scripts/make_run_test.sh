#!/usr/bin/env bash
# `make run` as a person runs it without a display, in a real terminal (tmux) with a
# fresh HOME and no D-Bus session, on a scratch copy of the Makefile and the run scripts
# whose build step does nothing, starting the real program of the runnable tree: Ctrl+C
# ends Portulan and the virtual display with one line saying so and no error line of
# make's, and the script itself ends with status 0; nothing is left in HOME's ~/.dbus and
# no process of the run keeps running.
#   make_run_test.sh SOURCE RUNNABLE_TREE
set -euo pipefail
source=$1 tree=$2
scratch=$(mktemp -d)
# tmux's socket goes with the scratch folder (its own folder in /tmp keeps a dead one).
# Under a long TMPDIR its path would be too long for a socket address: then in a short
# folder of its own in /tmp.
sockets=$scratch
if ((${#scratch} > 80)); then sockets=$(mktemp -d /tmp/portulan-tmux.XXXXXX); fi
socket=$sockets/tmux
home=$scratch/home
leftovers() {
  local environ
  for environ in /proc/[0-9]*/environ; do
    if tr '\0' '\n' 2>/dev/null <"$environ" | grep -qxF "HOME=$home"; then
      environ=${environ%/environ}
      echo "${environ#/proc/}"
    fi
  done
}
cleanup() {
  tmux -S "$socket" kill-server 2>/dev/null || true
  local p
  for p in $(leftovers); do kill "$p" 2>/dev/null || true; done
  rm -rf "$scratch" "$sockets"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  pane | sed 's/^/  terminal: /' >&2
  exit 1
}
pane() { tmux -S "$socket" capture-pane -p -J -S - -t run 2>/dev/null || true; }
# wait_for PATTERN N: until N lines of the terminal match PATTERN (grep -E), at most two
# minutes.
wait_for() {
  for _ in $(seq 1200); do
    (($(pane | grep -cE "$1" || true) >= $2)) && return 0
    sleep 0.1
  done
  return 1
}

repo=$scratch/repo
mkdir -p "$repo/scripts" "$repo/build" "$home" "$scratch/run"
chmod 700 "$scratch/run"
cp "$source/Makefile" "$repo/"
cp "$source/scripts/run.sh" "$source/scripts/virtual-display.sh" "$repo/scripts/"
printf '#!%s\n' "$(command -v bash)" >"$repo/scripts/build.sh"
ln -s "$tree" "$repo/build/Portulan"

tmux -S "$socket" -f /dev/null new-session -d -s run -x 250 -y 50 -c "$repo" \
  env -i HOME="$home" PATH="$PATH" TERM=screen LANG=C.UTF-8 XDG_RUNTIME_DIR="$scratch/run" \
  PS1="portulan-test$ " bash --norc --noprofile -i
wait_for '^portulan-test\$' 1 || fail "the shell did not start"

# run COMMAND: types COMMAND, presses Ctrl+C once Portulan runs, then asks the shell for
# the status it ended with.
rounds=0
run() {
  rounds=$((rounds + 1))
  tmux -S "$socket" send-keys -t run -l "$1"
  tmux -S "$socket" send-keys -t run Enter
  wait_for '^Press Ctrl\+C to end Portulan' "$rounds" || fail "$1: Portulan did not come up"
  tmux -S "$socket" send-keys -t run C-c
  wait_for '^portulan-test\$' $((2 * rounds)) || fail "$1: Ctrl+C did not end it"
  tmux -S "$socket" send-keys -t run -l 'echo "status $?"'
  tmux -S "$socket" send-keys -t run Enter
  wait_for '^portulan-test\$' $((2 * rounds + 1)) || fail "$1: the shell did not answer"
}

run "make run"
shown=$(pane | sed -n '/^Press Ctrl+C to end Portulan/,$p')
grep -qxF "Ending Portulan and its virtual display." <<<"$shown" || fail "make run did not say that it ends"
if grep -E '^make(\[[0-9]+\])?: ' <<<"$shown"; then fail "make run ended with an error line"; fi
[[ -f "$home/.config/org.portulan.Portulan.plist" ]] || fail "Portulan did not save as it ended"

run "bash scripts/run.sh"
[[ "$(pane | grep -x 'status [0-9]*' | tail -n 1)" == "status 0" ]] ||
  fail "scripts/run.sh did not end with status 0"

[[ ! -e "$home/.dbus" ]] || fail "make run left $(find "$home/.dbus" | tr '\n' ' ')"
tmux -S "$socket" kill-server
for _ in $(seq 100); do
  [[ -z "$(leftovers)" ]] && break
  sleep 0.1
done
left=$(leftovers)
[[ -z "$left" ]] || fail "processes of the run still run: $(ps -o pid=,args= -p "${left//$'\n'/,}")"
echo "Ctrl+C ends make run quietly, with status 0 from its script; nothing is left in ~/.dbus or running"
