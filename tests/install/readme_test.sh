#!/usr/bin/env bash
# What the README says about what a person installs, asks and finds, against the things
# themselves:
#   readme_test.sh packages BUILD SOURCE  The packages it names as always needed at run
#     time are those the installed program needs, found on this system: the package of
#     each library that the program, Stampwell and the launch script link (in the build's
#     runnable tree, which the install copies), of the Qt plug-in that reads each kind of
#     picture in Resources that Qt cannot read itself, and of the Secret Service. Each of those is named or comes with one named (its Depends,
#     followed through), and each one named is one of them.
#   readme_test.sh report BUILD SOURCE  It names the addresses that the Help menu's
#     website and feedback items open, taken from the program's sources.
#   readme_test.sh layout BUILD SOURCE  Its layout names each folder of the sources.
set -euo pipefail
mode=$1 build=$2 source=$3
readme=$source/README.md
fail() {
  printf 'FAIL: %s\n' "$@" >&2
  exit 1
}

if [[ $mode == report ]]; then
  website=$(sed -n 's/^std::string AppURL() { return "\([^"]*\)"; }$/\1/p' "$source/catalogue/AppStrings.cpp")
  feedback=$(sed -n 's/^constexpr char kFeedbackPage\[\] = "\([^"]*\)";$/\1/p' "$source/app/App.cpp")
  [[ -n "$website" && -n "$feedback" ]] || fail "the Help menu's addresses are not where this test looks"
  for address in "$website" "$feedback"; do
    grep -qE "(^|[^[:alnum:]/.])${address//./\\.}([^[:alnum:]/]|$)" "$readme" ||
      fail "the README does not name $address, which the Help menu opens"
  done
  echo "the README names $website and $feedback"
  exit 0
fi

if [[ $mode == layout ]]; then
  layout=$(sed -n '/^## Layout$/,/^## /p' "$readme")
  # The folders of the sources: those the checkout ignores (the build's) and hidden ones aside.
  ignored=$(sed -n 's|^/\([^/]*\)/$|\1|p' "$source/.gitignore")
  missing=
  for folder in "$source"/*/; do
    folder=$(basename "$folder")
    while IFS= read -r pattern; do
      # shellcheck disable=SC2053 # a pattern of .gitignore
      [[ -n "$pattern" && $folder == $pattern ]] && continue 2
    done <<<"$ignored"
    [[ "$layout" == *"\`$folder/"* ]] || missing+=" $folder/"
  done
  [[ -z "$missing" ]] || fail "the README's layout does not name:$missing"
  echo "the README's layout names each folder of the sources"
  exit 0
fi

[[ $mode == packages ]] || fail "no mode $mode"
tree=$build/Portulan
# The packages named in the run-time list's first item, "always: …" up to the next item.
always=$(sed -n '/^What the installed Portulan needs at run time/,/^$/p' "$readme" |
  awk '/^- always:/ { inside = 1; print; next } /^- / { inside = 0 } inside')
[[ -n "$always" ]] || fail "the README has no run-time list with an item \"always\""
named=$(grep -o '`[^`]*`' <<<"$always" | tr -d '`' | sort -u)

# package_of FILE: the package that ships FILE, found as dpkg lists it (under /lib or
# /usr/lib, merged here) or through its links.
package_of() {
  local path candidate found
  for path in "$1" "$(readlink -f "$1")"; do
    for candidate in "$path" "/usr${path#/usr}" "${path#/usr}"; do
      found=$(dpkg-query -S "$candidate" 2>/dev/null | awk -F': ' -v p="$candidate" '$2 == p { print $1 }')
      if [[ -n "$found" ]]; then
        cut -d, -f1 <<<"$found" | sed 's/:.*//' | head -n 1
        return 0
      fi
    done
  done
  return 1
}

needed=()
why=()
for program in bin/portulan lib/libstampwell.so.1 Resources/Scripts/168; do
  links=$(ldd "$tree/$program")
  while IFS= read -r soname; do
    # "name => path (address)", or the loader's own line, "path (address)".
    path=$(awk -v n="$soname" '$1 == n && $2 == "=>" { print $3; exit }
      substr($1, length($1) - length(n)) == "/" n { print $1; exit }' <<<"$links")
    [[ "$path" == /* ]] || fail "$program links $soname, which is not found"
    package=$(package_of "$path") || fail "no package ships $path, which $program links"
    needed+=("$package") why+=("$program links $soname")
  done < <(readelf -d "$tree/$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
done
# Pictures in a format Qt reads only through a plug-in.
plugins=$(dpkg-query -L libqt6gui6 | sed -n 's|\(.*/qt6/plugins\)/platforms/.*|\1|p' | head -n 1)
[[ -d "$plugins" ]] || fail "Qt's plug-in folder is not found"
for kind in $(find "$tree/Resources" -type f -name '*.*' | sed 's/.*\.//' | sort -u); do
  case $kind in jpg) kind=jpeg ;; tif) kind=tiff ;; esac
  plugin=$plugins/imageformats/libq$kind.so
  [[ -e "$plugin" ]] || continue
  package=$(package_of "$plugin") || fail "no package ships $plugin"
  needed+=("$package") why+=("Qt reads the .$kind pictures of Resources with $plugin")
done
service=/usr/share/dbus-1/services/org.freedesktop.secrets.service
package=$(package_of "$service") || fail "no package here gives the Secret Service ($service)"
needed+=("$package") why+=("the keyring is the Secret Service")

# What the named packages bring: their Depends and Pre-Depends, followed through, the
# first of each set of alternatives (a virtual one, which nothing installs, brings nothing).
while IFS= read -r package; do
  dpkg-query -W "$package" >/dev/null 2>&1 || fail "$package, which the README names, is not installed here"
done <<<"$named"
brought=$named
queue=$named
while [[ -n "$queue" ]]; do
  next=
  while IFS= read -r package; do
    [[ -n "$package" ]] || continue
    depends=$(dpkg-query -W -f='${Depends}, ${Pre-Depends}' "$package" 2>/dev/null) || continue
    for dependency in $(sed 's/([^)]*)//g; s/|[^,]*//g; s/:any//g; s/,/ /g' <<<"$depends"); do
      grep -qxF "$dependency" <<<"$brought" && continue
      brought+=$'\n'$dependency next+=$'\n'$dependency
    done
  done <<<"$queue"
  queue=$next
done

problems=
for i in "${!needed[@]}"; do
  grep -qxF "${needed[$i]}" <<<"$brought" ||
    problems+=$'\n'"${needed[$i]} is needed (${why[$i]}) but neither named nor brought by one named"
done
while IFS= read -r package; do
  printf '%s\n' "${needed[@]}" | grep -qxF "$package" ||
    problems+=$'\n'"$package is named but the installed program does not need it"
done <<<"$named"
[[ -z "$problems" ]] || fail "the README's run-time list:$problems"
echo "the README names what the installed program needs: ${named//$'\n'/ }"
