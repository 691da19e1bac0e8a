#!/usr/bin/env bash
# The Makefile's goals print no "Entering directory"/"Leaving directory" lines of the
# makes that CMake's build runs inside them: on a scratch copy of the Makefile whose
# scripts build a small CMake project with the real cmake and make. And make test says
# nothing of the folder its ctest runs in: on a copy of the real test scripts, whose
# build step configures a small project with one test, run in the real test session.
set -euo pipefail
source=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
repo=$scratch/repo
mkdir -p "$repo/scripts" "$repo/tiny"
cp "$source/Makefile" "$repo/Makefile"
cat >"$repo/tiny/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(tiny NONE)
add_custom_target(greeting ALL COMMAND ${CMAKE_COMMAND} -E echo "built the greeting")
CMAKE
for script in build run test; do
  printf 'set -e\ncmake -S tiny -B build -G "Unix Makefiles" >/dev/null\ncmake --build build\n' \
    >"$repo/scripts/$script.sh"
done
for goal in build run test; do
  rm -rf "$repo/build"
  out=$(cd "$repo" && env -u MAKEFLAGS -u MAKELEVEL -u MFLAGS make "$goal" 2>&1) ||
    { echo "FAIL: make $goal failed:"; echo "$out"; exit 1; }
  grep -q "built the greeting" <<<"$out" || { echo "FAIL: make $goal built nothing:"; echo "$out"; exit 1; }
  if grep -E "(Entering|Leaving) directory" <<<"$out"; then
    echo "FAIL: make $goal printed the directories above"
    exit 1
  fi
done

rm -rf "$repo/build" "$repo/scripts"
mkdir -p "$repo/scripts"
cp "$source"/scripts/*.sh "$repo/scripts/"
printf 'cmake -S tiny -B build >/dev/null\n' >"$repo/scripts/build.sh"
cat >"$repo/tiny/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(tiny NONE)
enable_testing()
add_test(NAME Tiny.Passes COMMAND true)
CMAKE
# The shared /tmp, where the check for leftovers looks, is a folder of its own here:
# the tests around this one use the real one meanwhile.
mkdir "$scratch/shared"
out=$(cd "$repo" && env -u MAKEFLAGS -u MAKELEVEL -u MFLAGS \
  PORTULAN_TEST_SHARED_TMP="$scratch/shared" make test 2>&1) ||
  { echo "FAIL: make test failed:"; echo "$out"; exit 1; }
grep -q "Tiny.Passes .* Passed" <<<"$out" || { echo "FAIL: make test ran no test:"; echo "$out"; exit 1; }
if grep -iE "directory" <<<"$out"; then
  echo "FAIL: make test spoke of a directory"
  exit 1
fi
echo "make build, run and test print no directory lines, nor does make test's ctest"
