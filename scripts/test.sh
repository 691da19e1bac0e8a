#!/usr/bin/env bash
# Builds everything and runs every test: headless, in a private D-Bus session with a
# fresh, unlocked gnome-keyring, and with a throw-away configuration folder. Then names
# each skipped test with the reason it gave, which ctest does not show.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
report=$PWD/build/Testing/report.xml
rm -f "$report"
status=0
dbus-run-session -- bash scripts/with-test-session.sh \
  ctest --test-dir build --output-on-failure --output-junit "$report" -j"$(nproc)" "$@" ||
  status=$?
bash scripts/skipped-tests.sh "$report"
exit "$status"
