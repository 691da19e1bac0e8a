#!/usr/bin/env bash
# A test program's cases have readable names: every case of a parameterised test is
# named (not numbered), which is the name ctest lists too, and its parameter prints on
# one short line (as a failure shows it), not as a dump of its bytes.
#   case_names_test.sh PROGRAM
set -euo pipefail
program=$1
listing=$("$program" --gtest_list_tests) || { echo "FAIL: $program does not list its tests" >&2; exit 1; }
bad=$(awk '
  /^Running main\(\)/ { next }
  /^[^ ]/ { suite = $1; next }
  /^  [^ ]/ {
    name = $1
    if (index($0, "# GetParam() = ") == 0) next
    value = substr($0, index($0, "# GetParam() = ") + 15)
    if (name ~ /\/[0-9]+$/) print suite name ": numbered, not named"
    else if (value ~ /-byte object </) print suite name ": parameter printed as bytes"
    else if (length(value) > 80) print suite name ": parameter printed on " length(value) " columns"
    next
  }
  { print "line broken by a parameter that prints on several lines: " $0 }
' <<<"$listing")
if [[ -n "$bad" ]]; then
  echo "FAIL: cases without a readable name:" >&2
  echo "$bad" >&2
  exit 1
fi
echo "every case of $(basename "$program") has a readable name"
