#!/usr/bin/env bash
# What `make test` (scripts/test.sh) does with what the tests leave behind: it names, once
# the results are out, what is left in the TMPDIR the tests got, and what appeared in the
# shared /tmp under the names the tests make there (a folder, a runtime folder, a socket
# in tmux's folder), and fails for it, also when every test passed; what was there before
# the run, what a live process still uses and names the tests never make are not its to
# name. On a scratch copy of the scripts whose build step configures a small project
# whose tests leave those things, with the real ctest in the real test session; a scratch
# folder stands for the shared /tmp.
set -euo pipefail
source=$1
scratch=$(mktemp -d)
holder=
cleanup() {
  if [[ -n "$holder" ]]; then kill "$holder" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
repo=$scratch/repo shared=$scratch/shared tmp=$scratch/tmp
me=$(id -u)
mkdir -p "$repo/scripts" "$repo/sample" "$shared/tmux-$me" "$tmp"
cp "$source"/scripts/*.sh "$repo/scripts/"
printf 'cmake -S sample -B build >/dev/null\n' >"$repo/scripts/build.sh"
# There before the run, and left alone.
mkdir "$shared/portulan-before" "$shared/runtime-before"
cat >"$repo/sample/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(sample NONE)
enable_testing()
add_test(NAME Leaves.AFileInItsTmpdir COMMAND bash -c "mktemp -p \"\\\$TMPDIR\" left.XXXXXX")
add_test(NAME Leaves.AFolderInTheSharedTmp COMMAND mkdir "$shared/portulan-left")
add_test(NAME Leaves.ARuntimeFolderOfAnAccount COMMAND mkdir "$shared/runtime-gone")
add_test(NAME Leaves.ASocketInTmuxsFolder COMMAND touch "$shared/tmux-$me/portulan-test-1-2")
add_test(NAME Leaves.WhatIsNotTheTests COMMAND mkdir "$shared/someone-else")
add_test(NAME Leaves.AFolderALiveProcessUses COMMAND bash -c
  "mkdir \"$shared/portulan-in-use\" && cd \"$shared/portulan-in-use\" &&
   { sleep 600 </dev/null >/dev/null 2>&1 & echo \\\$! >\"$scratch/holder\"; }")
add_test(NAME Clean.RemovesWhatItMade COMMAND bash -c
  "d=\\\$(mktemp -d) && touch \"\\\$d/x\" && rm -r \"\\\$d\"")
CMAKE

fail() {
  echo "FAIL: $*" >&2
  sed 's/^/  /' "$scratch/out" >&2
  exit 1
}
run() {
  local status=0
  (cd "$repo" && TMPDIR=$tmp PORTULAN_TEST_SHARED_TMP=$shared bash scripts/test.sh "$@") \
    >"$scratch/out" 2>&1 || status=$?
  echo "$status"
}

status=$(run)
holder=$(cat "$scratch/holder")
[[ $status -ne 0 ]] || fail "make test passed although its tests left things behind"
grep -q "100% tests passed" "$scratch/out" || fail "a test of the sample failed"
named=$(sed -n '/^The tests left this behind:$/,$p' "$scratch/out")
# mktemp's six characters stand as "??????".
expected="The tests left this behind:
  $tmp/portulan-make-test.??????/left.??????
  $shared/portulan-left
  $shared/runtime-gone
  $shared/tmux-$me/portulan-test-1-2"
# shellcheck disable=SC2053 # a pattern
[[ "$named" == $expected ]] || fail "what was left was not named exactly"
leftover=$(find "$tmp" -mindepth 1)
[[ -z "$leftover" ]] || fail "the run's own TMPDIR was not removed: $leftover"

status=$(run -R Clean)
[[ $status -eq 0 ]] || fail "make test failed although its test left nothing"
grep -q "left this behind" "$scratch/out" && fail "named leftovers where the test left none"
echo "make test names what its tests left in their TMPDIR and in /tmp, and fails for it"
