#!/usr/bin/env bash
# Compares the property-list document's load and save of a catalogue-shaped file of
# 10,000 connections (bench_plist) with Debian's plistutil converting the same file
# XML -> binary and binary -> XML, and with Python's plistlib reading and writing it.
# Everything runs in one go on one scratch folder. Run by hand; tests never run it.
#
#   bench/compare.sh [build-dir] [repetitions]    (defaults: <repo>/build-bench, 7)
#
# Target: our load + save take at most half the time of plistutil's two conversions.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$repo/build-bench}
reps=${2:-7}

for tool in plistutil python3 cmake; do
  command -v "$tool" >/dev/null || { echo "compare.sh: $tool is missing" >&2; exit 1; }
done

if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
if ! log=$(cmake --build "$build" -j"$(nproc)" --target bench_plist 2>&1); then
  echo "$log" >&2
  exit 1
fi
bench=$build/bench/bench_plist

scratch=$(mktemp -d "${TMPDIR:-/tmp}/plistcompare-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
xml=$scratch/catalogue.plist
bin=$scratch/catalogue.bin
back=$scratch/catalogue-back.plist

bytes=$("$bench" --write-catalogue="$xml")
echo "catalogue: $bytes bytes, $(grep -c '<key>Address</key>' "$xml") connections," \
  "$(grep -c '<key>Expanded</key>' "$xml") folders; $reps repetitions, medians and bests in ms"

# Ours: the benchmark writes the same (deterministic) file into the same scratch folder.
TMPDIR=$scratch "$bench" --benchmark_repetitions="$reps" --benchmark_min_time=0.5 \
  --benchmark_out="$scratch/bench.json" --benchmark_out_format=json >/dev/null 2>&1

# plistutil: wall time of each run of the program, converting the same file each time.
# Its exit status says nothing, so each result is checked by its content.
us_since() { echo $((($(date +%s%N) - $1) / 1000)); }
to_bin=() to_xml=()
for ((i = 0; i < reps; i++)); do
  rm -f "$bin" "$back"
  t=$(date +%s%N); plistutil -i "$xml" -o "$bin" -f bin; to_bin+=("$(us_since "$t")")
  [[ $(head -c 8 "$bin") == bplist00 ]] || { echo "plistutil wrote no binary plist" >&2; exit 1; }
  t=$(date +%s%N); plistutil -i "$bin" -o "$back" -f xml; to_xml+=("$(us_since "$t")")
  grep -q '<plist' "$back" || { echo "plistutil wrote no XML plist" >&2; exit 1; }
done

# plistlib: in-process times of reading and writing the same XML file.
pylib=$(python3 -c '
import plistlib, statistics, sys, time
path, out, reps = sys.argv[1], sys.argv[2], int(sys.argv[3])
reads, writes = [], []
for _ in range(reps):
    t = time.perf_counter()
    with open(path, "rb") as f:
        doc = plistlib.load(f)
    reads.append(time.perf_counter() - t)
    t = time.perf_counter()
    with open(out, "wb") as f:
        plistlib.dump(doc, f)
    writes.append(time.perf_counter() - t)
print(" ".join(str(int(x * 1e6)) for x in reads), "|", " ".join(str(int(x * 1e6)) for x in writes))
' "$xml" "$scratch/plistlib-out.plist" "$reps")

python3 -c '
import json, statistics, sys
bench = json.load(open(sys.argv[1]))
to_bin = [int(x) / 1000 for x in sys.argv[2].split()]
to_xml = [int(x) / 1000 for x in sys.argv[3].split()]
py_read, py_write = ([int(x) / 1000 for x in part.split()] for part in sys.argv[4].split("|"))

def ours(name):
    runs = [b["real_time"] for b in bench["benchmarks"]
            if b.get("run_type") == "iteration" and b["run_name"].startswith(name + "/")]
    return runs

rows = [
    ("portulan plist", "load (XML)", ours("BM_Load")),
    ("portulan plist", "save (XML)", ours("BM_Save")),
    ("portulan plist", "load + save", ours("BM_LoadSave")),
    ("plistutil", "XML -> binary", to_bin),
    ("plistutil", "binary -> XML", to_xml),
    ("python3 plistlib", "read (XML)", py_read),
    ("python3 plistlib", "write (XML)", py_write),
]
print("{:<18}{:<16}{:>11}{:>10}".format("tool", "operation", "median ms", "best ms"))
for tool, op, xs in rows:
    print(f"{tool:<18}{op:<16}{statistics.median(xs):>11.1f}{min(xs):>10.1f}")
ours_total = statistics.median(ours("BM_LoadSave"))
theirs = statistics.median(to_bin) + statistics.median(to_xml)
ratio = ours_total / theirs
verdict = "met" if ratio <= 0.5 else "MISSED"
print(f"load + save {ours_total:.1f} ms vs plistutil both ways {theirs:.1f} ms: "
      f"ratio {ratio:.2f} (target <= 0.50: {verdict})")
' "$scratch/bench.json" "${to_bin[*]}" "${to_xml[*]}" "$pylib"
