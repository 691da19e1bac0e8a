#!/usr/bin/env bash
# The layers of docs/ARCHITECTURE.md, read from the sources and from the build's link
# graph: no folder of a layer lies inside a folder of a layer above it, so no source
# includes a path that leads into a layer above its own; no library links one of a layer
# above its own, and no libraries link each other round in a loop.
set -euo pipefail
source=$1
cd "$source"

# layer | source folders (the longest match counts; "folder/*" is only the files right in
# the folder, not its subfolders) | libraries
table='
1 | platform/framework/core | framework_core
2 | plist | plist
3 | platform/framework/* platform/framework/xml platform/framework/testing platform/desktop plist/window | framework framework_xml framework_testing desktop desktop_keychain desktop_services plist_window
4 | controls | enhanced_controls
5 | records launch | catalogue_records launch
6 | catalogue | catalogue
7 | import | portulan_import
8 | app | portulan_app portulan
'
declare -A folder_layer target_layer
set -f  # the table's "folder/*" is no pattern for the shell
while IFS='|' read -r layer folders targets; do
  [[ -n "${layer// /}" ]] || continue
  layer=${layer// /}
  for f in $folders; do folder_layer[$f]=$layer; done
  for t in $targets; do target_layer[$t]=$layer; done
done <<<"$table"
set +f

# Whether `path` lies in the table's folder `f`.
lies_in() {
  local path=$1 f=$2
  if [[ "$f" == */\* ]]; then
    [[ "$path" == "${f%/\*}"/* && "${path#"${f%/\*}"/}" != */* ]]
  else
    [[ "$path" == "$f"/* ]]
  fi
}

# The layer of a path: that of the longest folder of the table it lies in.
layer_of() {
  local path=$1 best= best_length=0 f
  for f in "${!folder_layer[@]}"; do
    if lies_in "$path" "$f" && ((${#f} > best_length)); then
      best=${folder_layer[$f]}
      best_length=${#f}
    fi
  done
  echo "$best"
}

failures=()
# A folder of a layer inside a folder of a higher one would have lower layers include
# paths that lead into the higher one's folder.
for inner in "${!folder_layer[@]}"; do
  for outer in "${!folder_layer[@]}"; do
    [[ "$inner" != "$outer" && "$outer" != */\* ]] || continue
    if lies_in "${inner%/\*}" "$outer" && ((folder_layer[$outer] > folder_layer[$inner])); then
      failures+=("$inner (layer ${folder_layer[$inner]}) lies in $outer (layer ${folder_layer[$outer]})")
    fi
  done
done
# Every source folder is in the table: a new one must say where it stands.
while read -r folder; do
  [[ -n "$(layer_of "$folder/x.h")" ]] || failures+=("$folder is in no layer of the table")
done < <(find platform plist controls records launch catalogue import app -name '*.h' -o -name '*.cpp' |
  xargs -n1 dirname | sort -u)

sources=$(find platform plist controls records launch catalogue import app -name '*.h' -o -name '*.cpp')
[[ -n "$sources" ]] || { echo "FAIL: no sources found under $source" >&2; exit 1; }
for file in $sources; do
  own=$(layer_of "$file")
  [[ -n "$own" ]] || continue
  while read -r included; do
    [[ "$included" == */* ]] || continue  # a header beside the file
    # Every folder of the table on the way counts, not only the one that holds it.
    for f in "${!folder_layer[@]}"; do
      [[ "$f" != */\* ]] || continue
      if lies_in "$included" "$f" && ((folder_layer[$f] > own)); then
        failures+=("$file (layer $own) includes $included, in $f (layer ${folder_layer[$f]})")
      fi
    done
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
