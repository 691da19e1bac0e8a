#!/usr/bin/env bash
# The layers of docs/ARCHITECTURE.md, read from the sources and from the build's link
# graph: no source includes a header of a layer above its own, no library links one of
# a layer above its own, and no libraries link each other round in a loop.
set -euo pipefail
source=$1
cd "$source"

# layer | source folders or files (the longest match counts) | libraries
table='
1 | platform/framework/core | framework_core
2 | plist | plist
3 | platform/framework platform/desktop plist/window | framework framework_xml framework_testing desktop desktop_keychain desktop_services plist_window
4 | app/controls | enhanced_controls
5 | catalogue/Connection.h catalogue/ConnectionFolder.h launch | catalogue_records launch
6 | catalogue | catalogue
7 | import | portulan_import
8 | app | portulan_app portulan
'
declare -A folder_layer target_layer
while IFS='|' read -r layer folders targets; do
  [[ -n "${layer// /}" ]] || continue
  layer=${layer// /}
  for f in $folders; do folder_layer[$f]=$layer; done
  for t in $targets; do target_layer[$t]=$layer; done
done <<<"$table"

# The layer of a path: that of the longest folder or file of the table it lies in.
layer_of() {
  local path=$1 best= best_length=0 f
  for f in "${!folder_layer[@]}"; do
    if [[ "$path" == "$f" || "$path" == "$f"/* ]] && ((${#f} > best_length)); then
      best=${folder_layer[$f]}
      best_length=${#f}
    fi
  done
  echo "$best"
}

failures=()
sources=$(find platform plist app catalogue launch import -name '*.h' -o -name '*.cpp')
[[ -n "$sources" ]] || { echo "FAIL: no sources found under $source" >&2; exit 1; }
for file in $sources; do
  own=$(layer_of "$file")
  [[ -n "$own" ]] || continue
  while read -r included; do
    [[ "$included" == */* ]] || continue  # a header beside the file
    theirs=$(layer_of "$included")
    if [[ -n "$theirs" ]] && ((theirs > own)); then
      failures+=("$file (layer $own) includes $included (layer $theirs)")
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done

# The link graph of a fresh configure, as CMake draws it.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/build"
printf 'set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)\nset(GRAPHVIZ_GENERATE_DEPENDERS FALSE)\n' \
  >"$scratch/build/CMakeGraphVizOptions.cmake"
cmake -S "$source" -B "$scratch/build" --graphviz="$scratch/links.dot" >"$scratch/configure.log" 2>&1 ||
  { cat "$scratch/configure.log"; exit 1; }
edges=()
while read -r from to; do
  [[ -n "${target_layer[$from]:-}" && -n "${target_layer[$to]:-}" ]] || continue
  edges+=("$from $to")
  if ((target_layer[$to] > target_layer[$from])); then
    failures+=("$from (layer ${target_layer[$from]}) links $to (layer ${target_layer[$to]})")
  fi
done < <(sed -n 's|.*"node[0-9]*" -> "node[0-9]*".*// *\([^ ]*\) -> \([^ ]*\).*|\1 \2|p' "$scratch/links.dot")
((${#edges[@]} > 0)) || { echo "FAIL: no links between the layers' libraries found" >&2; exit 1; }
if ! printf '%s\n' "${edges[@]}" | tsort >/dev/null 2>"$scratch/tsort.log"; then
  failures+=("libraries link each other in a loop: $(tr '\n' ' ' <"$scratch/tsort.log")")
fi

if ((${#failures[@]} > 0)); then
  printf 'FAIL: %s\n' "${failures[@]}" >&2
  exit 1
fi
echo "${#edges[@]} links and the includes of $(wc -w <<<"$sources") files keep to the layers"
