#!/usr/bin/env bash
# What `make test` (scripts/test.sh) says about skipped tests: each one's name with the
# reason it gave, once, after ctest's own summary (ctest's list of them, without
# reasons, is left out), and the status stays ctest's; what the session's bus daemon
# says of itself (a client that became a monitor) goes to a log, not between the
# results. On a scratch copy of the scripts whose build step configures a small project
# with the real cmake: Google Tests of a real program that skip (the program comes as
# the argument), a script that skips by its status, one that becomes a monitor of the
# session bus, one that passes and one that fails; the real ctest runs them in the real
# test session.
set -euo pipefail
source=$1 sample=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
repo=$scratch/repo
mkdir -p "$repo/scripts" "$repo/sample"
cp "$source"/scripts/*.sh "$repo/scripts/"
printf 'cmake -S sample -B build >/dev/null\n' >"$repo/scripts/build.sh"
cat >"$repo/sample/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(sample NONE)
enable_testing()
foreach(case SkipsWithAReason SkipsOverTwoLines SkipsWithoutAReason Passes)
  add_test(NAME Sample.\${case} COMMAND "$sample" --gtest_filter=Sample.\${case})
  set_tests_properties(Sample.\${case} PROPERTIES SKIP_REGULAR_EXPRESSION "\\\\[  SKIPPED \\\\]")
endforeach()
add_test(NAME Script.SkipsByItsStatus
  COMMAND bash -c "echo starting; echo 'needs a tray: none runs here'; exit 77")
set_tests_properties(Script.SkipsByItsStatus PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME Script.Fails COMMAND bash -c "echo broken; exit 1")
add_test(NAME Script.BecomesAMonitor COMMAND dbus-send --session --dest=org.freedesktop.DBus
  --type=method_call --print-reply /org/freedesktop/DBus
  org.freedesktop.DBus.Monitoring.BecomeMonitor array:string: uint32:0)
CMAKE

fail() {
  echo "FAIL: $*" >&2
  sed 's/^/  /' "$scratch/out" >&2
  exit 1
}
# The shared /tmp, where make test looks for leftovers, is a folder of its own here: the
# tests around this one use the real one meanwhile.
mkdir "$scratch/shared"
export PORTULAN_TEST_SHARED_TMP=$scratch/shared
status=0
(cd "$repo" && bash scripts/test.sh) >"$scratch/out" 2>&1 || status=$?
[[ $status -ne 0 ]] || fail "a failed test did not fail make test"
expected='Skipped tests, and why:
  Sample.SkipsOverTwoLines: first line second line
  Sample.SkipsWithAReason: needs <root> & "quotes"
  Sample.SkipsWithoutAReason: (no reason given)
  Script.SkipsByItsStatus: needs a tray: none runs here'
[[ "$(sed -n '/^Skipped tests, and why:$/,$p' "$scratch/out")" == "$expected" ]] ||
  fail "the skipped tests were not named with their reasons"
grep -q "Script.Fails (Failed)" "$scratch/out" || fail "ctest's summary is missing"
grep -q "Script.BecomesAMonitor .* Passed" "$scratch/out" || fail "no client became a monitor"
if grep -E "The following tests did not run|\(Skipped\)$" "$scratch/out"; then
  fail "the skipped tests were listed twice"
fi
if grep "became a monitor" "$scratch/out"; then fail "the bus daemon spoke between the results"; fi
grep -q "became a monitor" "$repo/build/Testing/dbus-daemon.log" ||
  fail "the bus daemon's log does not say what it did"

status=0
(cd "$repo" && bash scripts/test.sh -R Passes) >"$scratch/out" 2>&1 || status=$?
[[ $status -eq 0 ]] || fail "make test failed although every test it ran passed"
grep -q "Skipped tests" "$scratch/out" && fail "named skipped tests where none was skipped"
echo "make test names each skipped test with its reason and keeps ctest's status"
