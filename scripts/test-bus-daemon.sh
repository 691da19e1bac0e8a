#!/usr/bin/env bash
# The test session's bus, for `dbus-run-session --dbus-daemon=`: what the daemon says of
# itself (a client that became a monitor, a limit it could not raise) goes to the log
# named by PORTULAN_BUS_LOG, not between the tests' results.
exec dbus-daemon "$@" 2>>"${PORTULAN_BUS_LOG:-/dev/null}"
