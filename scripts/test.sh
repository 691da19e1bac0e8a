#!/usr/bin/env bash
# Builds everything and runs every test: headless, in a private D-Bus session with a
# fresh, unlocked gnome-keyring, and with a throw-away configuration folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
exec dbus-run-session -- bash scripts/with-test-session.sh \
  ctest --test-dir build --output-on-failure -j"$(nproc)" "$@"
