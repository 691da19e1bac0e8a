#!/usr/bin/env bash
# Builds the fuzz harnesses with clang and runs each for a given number of seconds, all
# at once, starting from the seed corpora in fuzz/corpus/ (the importers also from their
# test fixtures).
#
#   fuzz/run.sh [seconds] [build-dir] [harness...]
#
# Defaults: 660 seconds, <repo>/build-fuzz, and every harness: plist_reader,
# plist_document, import_jellyfissh, import_telnetlauncher.
# New inputs go to <build-dir>/fuzz-work/<harness>/corpus, crashes to .../artifacts.
set -euo pipefail

seconds=${1:-660}
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${2:-$repo/build-fuzz}
shift $(($# < 2 ? $# : 2))
harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then
  harnesses=(plist_reader plist_document import_jellyfissh import_telnetlauncher)
fi

CC=clang CXX=clang++ cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPORTULAN_FUZZ=ON -DPORTULAN_TESTS=OFF -DPORTULAN_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${harnesses[@]/#/fuzz_}"

# Scratch files of the harnesses, on tmpfs where there is one.
scratch=$(mktemp -d /dev/shm/fuzz-run-XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export PLISTFUZZ_DIR=$scratch

pids=()
for h in "${harnesses[@]}"; do
  work=$build/fuzz-work/$h
  mkdir -p "$work/corpus" "$work/artifacts"
  seeds=("$repo/fuzz/corpus/${h#plist_}")
  if [[ $h == import_* ]]; then seeds+=("$repo/tests/import/data"); fi
  "$build/fuzz/fuzz_$h" "$work/corpus" "${seeds[@]}" \
    -max_total_time="$seconds" -print_final_stats=1 -timeout=20 -rss_limit_mb=2048 \
    -artifact_prefix="$work/artifacts/" >"$work/log.txt" 2>&1 &
  pids+=($!)
  echo "fuzz_$h: pid $! for ${seconds}s, log $work/log.txt"
done

status=0
for i in "${!harnesses[@]}"; do
  wait "${pids[$i]}" || status=1
done

for h in "${harnesses[@]}"; do
  work=$build/fuzz-work/$h
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/log.txt" | grep -o '[0-9]*$' || true)
  found=$(find "$work/artifacts" -type f | wc -l)
  echo "fuzz_$h: ${runs:-?} executions, $found artifact(s) in $work/artifacts"
done
exit $status
