#!/usr/bin/env bash
# Runs a command with a scratch HOME, configuration, data and runtime folder and a fresh
# gnome-keyring whose login (default) collection is unlocked, so tests never touch the
# user's own keyring or preferences. Must run inside a private bus:
#   dbus-run-session -- bash scripts/with-test-session.sh COMMAND [ARGS...]
# Works without a terminal or standard input (CI), also as root. Exports
# PORTULAN_TEST_KEYRING=1 so that keyring tests run for real instead of skipping.
set -euo pipefail

me=with-test-session.sh
if [[ $# -eq 0 ]]; then
  echo "$me: usage: dbus-run-session -- bash $0 COMMAND [ARGS...]" >&2
  exit 2
fi
if [[ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]]; then
  echo "$me: no D-Bus session; run me under dbus-run-session" >&2
  exit 2
fi

secrets_owned() {
  dbus-send --session --print-reply=literal --reply-timeout=2000 --dest=org.freedesktop.DBus \
    /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets \
    2>/dev/null | grep -q true
}
# A Secret Service already on this bus means it is the user's own session, not a
# private one: never unlock or fill the user's keyring.
if secrets_owned; then
  echo "$me: a Secret Service already runs on this bus; run me under dbus-run-session" >&2
  exit 2
fi

scratch=$(mktemp -d)
keyring_pid=
short_control=
cleanup() {
  # A second Ctrl+C must not cut the clean-up short and leave the rest running.
  trap '' INT TERM
  if [[ -n "$keyring_pid" ]]; then
    kill "$keyring_pid" 2>/dev/null || true
    wait "$keyring_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
  if [[ -n "$short_control" ]]; then rm -rf "$short_control"; fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"
export XDG_RUNTIME_DIR="$scratch/run" XDG_CACHE_HOME="$scratch/cache"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" "$XDG_CACHE_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
unset GNOME_KEYRING_CONTROL GNOME_KEYRING_PID
export QT_QPA_PLATFORM=offscreen

# The daemon's control socket must have a path short enough for a socket address: under
# a long TMPDIR it would bind a cut-off path elsewhere instead, so it then gets a folder
# of its own in /tmp.
control="$XDG_RUNTIME_DIR/keyring"
if ((${#control} > 90)); then
  short_control=$(mktemp -d /tmp/portulan-keyring.XXXXXX)
  control=$short_control
fi
mkdir -p -m 700 "$control"

# --unlock reads the login password from standard input (here an empty line) and creates
# the login collection, the default alias, unlocked. The daemon stays in the foreground
# as our child so that it can be ended at exit; its chatter goes to a scratch log.
gnome-keyring-daemon --foreground --unlock --components=secrets --control-directory="$control" \
  <<<"" >"$scratch/keyring.log" 2>&1 &
keyring_pid=$!
for _ in $(seq 200); do
  secrets_owned && break
  if ! kill -0 "$keyring_pid" 2>/dev/null; then break; fi
  sleep 0.05
done
if ! secrets_owned; then
  echo "$me: gnome-keyring-daemon did not start:" >&2
  cat "$scratch/keyring.log" >&2
  exit 1
fi
export PORTULAN_TEST_KEYRING=1

status=0
"$@" || status=$?
exit "$status"
