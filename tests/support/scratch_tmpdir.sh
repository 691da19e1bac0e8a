#!/usr/bin/env bash
# Runs a test program with TMPDIR set to a fresh folder of its own and removes that
# folder afterwards, whatever way the program ended, so a crashed or killed test leaves
# nothing in the caller's TMPDIR. A program that passed but left something there failed
# to clean up after itself: that fails the test, naming what was left.
#   scratch_tmpdir.sh PROGRAM [ARGS...]
set -uo pipefail
scratch=$(mktemp -d "${TMPDIR:-/tmp}/portulan-test-XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
# Others may pass through, not look in: a test running as root hands a folder inside to
# an ordinary user.
chmod 711 "$scratch"
trap 'exit 130' INT
trap 'exit 143' TERM
status=0
TMPDIR=$scratch "$@" || status=$?
if [[ $status -eq 0 ]]; then
  left=$(cd "$scratch" && find . -mindepth 1 -maxdepth 2 | sort)
  if [[ -n "$left" ]]; then
    echo "FAIL: the test left this in its TMPDIR:" >&2
    echo "$left" >&2
    status=1
  fi
fi
exit "$status"
