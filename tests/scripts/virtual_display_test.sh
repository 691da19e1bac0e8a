#!/usr/bin/env bash
# The virtual display of scripts/virtual-display.sh, started for real: it keeps what
# one client left on it when that client goes (an X server that resets when its last
# client leaves would drop the next client, often the program started right after the
# readiness check), and stop_virtual_display ends it.
set -euo pipefail
source=$1

source "$source/tests/support/display_test.sh"

unset DISPLAY
start_virtual_display "$scratch" || fail "no virtual display"
[[ "$DISPLAY" =~ ^:[0-9]+$ ]] || fail "DISPLAY is '$DISPLAY'"
server=$VIRTUAL_DISPLAY_PID

# Each xprop is a client of its own that connects, works and leaves; by then the
# readiness check has come and gone too.
for round in 1 2 3; do
  xprop -root -f _PORTULAN_PROBE 8s -set _PORTULAN_PROBE "round $round" ||
    fail "round $round: no client could connect"
  probe=$(xprop -root _PORTULAN_PROBE) || fail "round $round: no client could connect"
  [[ "$probe" == "_PORTULAN_PROBE(STRING) = \"round $round\"" ]] ||
    fail "round $round: the server forgot its state when a client left: $probe"
done

stop_virtual_display
[[ -z "$VIRTUAL_DISPLAY_PID" ]] || fail "the server is still named as running"
! kill -0 "$server" 2>/dev/null || fail "the server still runs"
echo "the virtual display keeps its state between clients and ends when stopped"
