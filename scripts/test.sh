#!/usr/bin/env bash
# Builds everything and runs every test: headless, in a private D-Bus session with a
# fresh, unlocked gnome-keyring, and with a throw-away configuration folder. Then names
# each skipped test with the reason it gave, which ctest does not show; ctest's own list
# of them, without reasons, is left out. A run leaves nothing behind: the tests get a
# TMPDIR of the run's own, and what is left there, or what the tests' own names show
# was left in /tmp by this run (by programs that do not heed TMPDIR), is named and fails
# the run. PORTULAN_TEST_SHARED_TMP names another folder to look at instead of /tmp (for
# the tests of this script, which run it inside another run).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
mkdir -p build/Testing
report=$PWD/build/Testing/report.xml
rm -f "$report"
bus_log=$PWD/build/Testing/dbus-daemon.log
: >"$bus_log"

shared_tmp=${PORTULAN_TEST_SHARED_TMP:-/tmp}
me=$(id -u)
# What the tests make in the shared /tmp when they do not go through TMPDIR, by their
# names: folders of their own, the runtime folders the toolkit makes for accounts started
# without XDG_RUNTIME_DIR, tmux's sockets. Only this user's, but for root, who starts the
# others.
shared_names() {
  local owner=()
  ((me == 0)) || owner=(-user "$me")
  local folders=("$shared_tmp")
  [[ -d "$shared_tmp/tmux-$me" ]] && folders+=("$shared_tmp/tmux-$me")
  find "${folders[@]}" -mindepth 1 -maxdepth 1 "${owner[@]}" \
    \( -name 'portulan-*' -o -name 'single-instance-*' -o -name 'runtime-*' \) \
    -print 2>/dev/null | LC_ALL=C sort || true
}
# Whether a live process still uses `path`: names it in its command line or environment,
# works or holds a file in it, or listens on a socket in it (another run on this machine
# at once).
in_use() {
  local path=$1
  grep -qF " $path" /proc/net/unix 2>/dev/null && return 0
  grep -qsaF "$path" /proc/[0-9]*/cmdline /proc/[0-9]*/environ && return 0
  [[ -n "$(find /proc/[0-9]*/cwd /proc/[0-9]*/fd -maxdepth 1 \
    \( -lname "$path" -o -lname "$path/*" \) -print -quit 2>/dev/null)" ]]
}
shared_before=$(shared_names)
run_tmp=$(mktemp -d "${TMPDIR:-/tmp}/portulan-make-test.XXXXXX")
# Others may pass through, not look in: tests running as root hand folders inside to
# other users.
chmod 711 "$run_tmp"
trap 'rm -rf "$run_tmp"' EXIT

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
# ctest run inside the build tree, not told to go there: it would say so first.
TMPDIR=$run_tmp PORTULAN_BUS_LOG=$bus_log \
  dbus-run-session --dbus-daemon="$PWD/scripts/test-bus-daemon.sh" -- \
  bash scripts/with-test-session.sh \
  env -C build ctest --output-on-failure --output-junit "$report" -j"$(nproc)" "$@" |
  without_skipped_list || status=$?
bash scripts/skipped-tests.sh "$report"

left=$(find "$run_tmp" -mindepth 1 -maxdepth 2 | LC_ALL=C sort)
while IFS= read -r path; do
  [[ -n "$path" && "$path" != "$run_tmp" ]] && ! in_use "$path" && [[ -e "$path" ]] &&
    left+=${left:+$'\n'}$path
done < <(LC_ALL=C comm -13 <(echo "$shared_before") <(shared_names))
if [[ -n "$left" ]]; then
  echo
  echo "The tests left this behind:"
  sed 's/^/  /' <<<"$left"
  ((status != 0)) || status=1
fi
exit "$status"
