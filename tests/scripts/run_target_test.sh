#!/usr/bin/env bash
# What `make run` builds: a fresh configure of the sources in a scratch folder, whose
# dependency graph (CMake's file API) run_target_graph.cmake then walks.
set -euo pipefail
source=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/build/.cmake/api/v1/query/client-portulan-tests"
: >"$scratch/build/.cmake/api/v1/query/client-portulan-tests/codemodel-v2"
cmake -S "$source" -B "$scratch/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$scratch/configure.log" 2>&1 ||
  { cat "$scratch/configure.log"; exit 1; }
cmake -DBUILD="$scratch/build" -DTARGET=runnable -DQUERY=portulan-tests \
  -P "$source/tests/scripts/run_target_graph.cmake"
