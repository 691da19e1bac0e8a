#!/usr/bin/env bash
# Builds everything and runs every test: headless, in a private D-Bus session with a
# fresh, unlocked gnome-keyring, and with a throw-away configuration folder. Then names
# each skipped test with the reason it gave, which ctest does not show; ctest's own list
# of them, without reasons, is left out.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
mkdir -p build/Testing
report=$PWD/build/Testing/report.xml
rm -f "$report"
bus_log=$PWD/build/Testing/dbus-daemon.log
: >"$bus_log"

# Passes ctest's output on line by line as it comes, but for its list of the tests that
# did not run where those were skipped (and the blank line before it): they are named
# below, each with its reason. Other entries (disabled tests) keep the list and its
# heading.
without_skipped_list() {
  local line blank=0 inside=0 heading="The following tests did not run:" kept=()
  local entry=$'^\t *[0-9]+ - .* \(([A-Za-z]+)\)$'
  while IFS= read -r line || [[ -n "$line" ]]; do
    if ((inside)); then
      if [[ "$line" =~ $entry ]]; then
        [[ "${BASH_REMATCH[1]}" == Skipped ]] || kept+=("$line")
        continue
      fi
      if ((${#kept[@]} > 0)); then
        ((blank)) && echo
        printf '%s\n' "$heading" "${kept[@]}"
      fi
      inside=0 blank=0 kept=()
    fi
    if [[ "$line" == "$heading" ]]; then
      inside=1
      continue
    fi
    ((blank)) && echo
    blank=0
    if [[ -z "$line" ]]; then
      blank=1
    else
      printf '%s\n' "$line"
    fi
  done
  if ((inside && ${#kept[@]} > 0)); then
    ((blank)) && echo
    printf '%s\n' "$heading" "${kept[@]}"
  elif ((blank && !inside)); then
    echo
  fi
}

status=0
PORTULAN_BUS_LOG=$bus_log dbus-run-session --dbus-daemon="$PWD/scripts/test-bus-daemon.sh" -- \
  bash scripts/with-test-session.sh \
  ctest --test-dir build --output-on-failure --output-junit "$report" -j"$(nproc)" "$@" |
  without_skipped_list || status=$?
bash scripts/skipped-tests.sh "$report"
exit "$status"
