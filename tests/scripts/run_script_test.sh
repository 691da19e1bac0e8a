#!/usr/bin/env bash
# What `make run` says and ends with when the program it starts on a new virtual display
# ends before its window shows: on a scratch copy of scripts/run.sh and the real virtual
# display (Xvfb), with a build step that does nothing and a stand-in for the program,
# which says what each case's program says and ends with its status. A program that finds
# Portulan running already says so in one exact line and ends with status 0: make run
# shows that line, once, and nothing more that says the same.
set -euo pipefail
source=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
repo=$scratch/repo
mkdir -p "$repo/scripts" "$repo/build/Portulan/bin"
cp "$source/scripts/run.sh" "$source/scripts/virtual-display.sh" "$repo/scripts/"
printf '#!%s\n' "$(command -v bash)" >"$repo/scripts/build.sh"

line="Portulan is already running; its window was brought forward."
failed=0
check() {
  local name=$1 says=$2 status=$3 expected_status=$4 expected_last=$5
  printf '#!%s\nprintf "%%s" %q >&2\nexit %d\n' "$(command -v bash)" "$says" "$status" \
    >"$repo/build/Portulan/bin/portulan"
  chmod +x "$repo/build/Portulan/bin/portulan"
  local got=0
  env -u DISPLAY -u WAYLAND_DISPLAY bash "$repo/scripts/run.sh" >"$scratch/out" 2>&1 || got=$?
  local last
  last=$(tail -n 1 "$scratch/out")
  if [[ $got -ne $expected_status || "$last" != "$expected_last" ]] ||
    { [[ -n "$says" ]] && ! grep -qxF "${says%$'\n'}" "$scratch/out"; }; then
    echo "FAIL: $name: status $got (expected $expected_status), output:" >&2
    sed 's/^/  /' "$scratch/out" >&2
    failed=1
  fi
}

check "running already" "$line"$'\n' 0 0 "$line"
if [[ "$(grep -cxF "$line" "$scratch/out")" -ne 1 ]] ||
  grep -v -xF "$line" "$scratch/out" | grep -qiE "running already|already running|brought"; then
  echo "FAIL: running already: said twice:" >&2
  sed 's/^/  /' "$scratch/out" >&2
  failed=1
fi
check "ended without a word" "" 0 1 "Portulan ended (status 0) before its main window showed."
check "ended saying something else" "Cannot open the catalogue."$'\n' 0 \
  1 "Portulan ended (status 0) before its main window showed."
check "the line and a failure" "$line"$'\n' 3 \
  1 "Portulan ended (status 3) before its main window showed."
check "the line with more" "$line Or not."$'\n' 0 \
  1 "Portulan ended (status 0) before its main window showed."
[[ $failed -eq 0 ]] || exit 1
echo "make run tells a Portulan running already from one that ended before its window showed"
