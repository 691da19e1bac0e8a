#!/usr/bin/env bash
# Names each skipped test of a ctest run with the reason it gave, from the run's JUnit
# report (ctest --output-junit REPORT): a Google Test's skip message, or else the last
# line the test printed. ctest itself says only "Skipped". Prints nothing when no test
# was skipped.
#   skipped-tests.sh REPORT
set -euo pipefail
report=$1
[[ -f "$report" ]] || exit 0
reasons=$(awk '
  function unescape(text) {
    gsub(/&lt;/, "<", text); gsub(/&gt;/, ">", text); gsub(/&quot;/, "\"", text)
    gsub(/&apos;/, "'\''", text); gsub(/&amp;/, "\\&", text)
    return text
  }
  # Google Test prints "FILE:LINE: Skipped", the message, then "[  SKIPPED ] NAME".
  function reason(    i, from, text) {
    from = 0
    for (i = 1; i <= lines; i++) {
      if (line[i] ~ /: Skipped$/) from = i + 1
      else if (from && line[i] ~ /^\[  SKIPPED \]/) {
        text = ""
        for (; from < i; from++) if (line[from] != "") text = text (text == "" ? "" : " ") line[from]
        return text == "" ? "(no reason given)" : text
      }
    }
    for (i = lines; i >= 1; i--) if (line[i] ~ /[^ \t]/) return line[i]
    return "(no reason given)"
  }
  /<testcase / {
    match($0, / name="[^"]*"/)
    name = unescape(substr($0, RSTART + 7, RLENGTH - 8))
    skipped = 0; lines = 0; inside = 0
  }
  /<skipped/ { skipped = 1 }
  /<system-out>/ { inside = 1; sub(/.*<system-out>/, "") }
  inside {
    ends = sub(/<\/system-out>.*/, "")
    if (!(ends && $0 == "")) line[++lines] = unescape($0)
    if (ends) inside = 0
    next
  }
  /<\/testcase>/ { if (skipped) print "  " name ": " reason() }
' "$report" | LC_ALL=C sort)
[[ -n "$reasons" ]] || exit 0
echo
echo "Skipped tests, and why:"
echo "$reasons"
