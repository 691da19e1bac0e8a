#!/usr/bin/env bash
# `cmake --install` under umask 077, as `sudo cmake --install build` runs for a person
# whose umask that is (sudo keeps it): into a scratch prefix, and with DESTDIR into a
# staging folder not there yet. Every folder the install made is 0755 (one made in a
# folder that a group shares keeps the group's set-group-ID bit), the program and the
# launch script 0755 and every other file 0644, Stampwell too, as Debian installs
# libraries (it is loaded, never run); a folder that was there keeps its mode, and the
# icon cache that the install brings up to date stays readable by all.
# As root, a throw-away user then finds `portulan` on PATH in the prefix, starts it (it
# quits on SIGTERM with status 0, saving the catalogue) and desktop-file-validate, run as
# that user, passes the desktop entry. Run by an ordinary user, the modes are checked.
#   umask_test.sh BUILD SOURCE
set -euo pipefail
build=$1 source=$2
source "$source/tests/support/throwaway_user.sh"
source "$source/tests/install/build_copy.sh"
fail() {
  echo "FAIL: $*" >&2
  if [[ -f "$scratch/log" ]]; then sed 's/^/  /' "$scratch/log" >&2; fi
  exit 1
}
id=org.portulan.Portulan
chmod 755 "$scratch"
# Installs from a copy, so the build's own list of installed files stays the person's.
copy=$scratch/copy
copy_build "$build" "$source" "$copy"
programs=(lib/portulan/bin/portulan lib/portulan/Resources/Scripts/168)

# modes_under TOP: each folder and file under TOP (links aside) with its mode.
modes_under() { find "$1" -not -type l -printf '%m %p\n' | LC_ALL=C sort -k2; }
# check_modes TOP ROOT BEFORE: after an install into ROOT (the prefix, with DESTDIR if
# any) below TOP, where BEFORE is what modes_under TOP gave before.
check_modes() {
  local top=$1 root=$2 before=$3 line path mode was expected wrong=
  while IFS= read -r line; do
    mode=${line%% *} path=${line#* }
    was=$(awk -v p="$path" '{ m = $1; sub(/^[^ ]* /, "") } $0 == p { print m }' <<<"$before")
    if [[ -n "$was" ]]; then
      [[ $mode == "$was" ]] || wrong+="$path was $was, is $mode"$'\n'
    elif [[ -d "$path" ]]; then
      # In a folder a group shares, a new folder is the group's too, as mkdir makes it.
      expected=755
      if ((8#$(stat -c %a "${path%/*}") & 8#2000)); then expected=2755; fi
      [[ $mode == "$expected" ]] || wrong+="the folder $path that the install made is $mode"$'\n'
    elif printf '%s\n' "${programs[@]}" | grep -qxF "${path#"$root$prefix"/}"; then
      [[ $mode == 755 ]] || wrong+="the program $path is $mode"$'\n'
    else
      [[ $mode == 644 ]] || wrong+="$path is $mode"$'\n'
    fi
  done < <(modes_under "$top")
  [[ -z "$wrong" ]] || fail "under umask 077:" "$wrong"
}

# Into a prefix with folders of its own, one of them shared by a group (as Debian's
# /usr/local/share/fonts is), and another program's icon with the icon cache: made as
# the system's are (umask 022), whatever the umask this test runs under.
prefix=$scratch/prefix
cache_tool=$(command -v gtk-update-icon-cache || true)
(
  umask 022
  mkdir -p "$prefix/share/icons/hicolor/16x16/apps"
  cp "$build/Portulan/Resources/Icons/16.png" "$prefix/share/icons/hicolor/16x16/apps/other.png"
  chmod 2775 "$prefix/share"
  if [[ -n "$cache_tool" ]]; then "$cache_tool" -q -t -f "$prefix/share/icons/hicolor"; fi
)
[[ -n "$cache_tool" ]] || echo "gtk-update-icon-cache is not installed: the icon cache is not checked"
before=$(modes_under "$prefix")
(umask 077 && cmake --install "$copy/build" --prefix "$prefix") >"$scratch/log" 2>&1 ||
  fail "the install under umask 077 failed:"
check_modes "$prefix" "" "$before"

# With DESTDIR, into a staging folder the install makes.
stage=$scratch/stage
(umask 077 && DESTDIR=$stage/root cmake --install "$copy/build" --prefix /usr/local) >"$scratch/log" 2>&1 ||
  fail "the install with DESTDIR under umask 077 failed:"
prefix=/usr/local check_modes "$stage" "$stage/root" ""

if [[ "$(id -u)" -ne 0 ]]; then
  echo "under umask 077 folders are 0755 and files readable by all (another user's start needs root)"
  exit 0
fi
new_user_name umask || fail "the user name drawn is taken already"
useradd --create-home --shell /bin/bash "$user"
home=$(getent passwd "$user" | cut -d: -f6)
user_folders
as_user() {
  runuser -u "$user" -- env -i HOME="$home" USER="$user" LOGNAME="$user" \
    PATH="$prefix/bin:/usr/bin:/bin" LANG=C.UTF-8 XDG_RUNTIME_DIR="$user_runtime" TMPDIR="$user_tmp" "$@"
}
as_user desktop-file-validate "$prefix/share/applications/$id.desktop" >"$scratch/log" 2>&1 ||
  fail "desktop-file-validate, run by another user, refuses the entry:"
found=$(as_user bash -c 'command -v portulan' 2>&1) || true
[[ "$found" == "$prefix/bin/portulan" ]] || fail "another user does not find portulan on PATH: $found"
# Started by name as a person does, without a display of its own; SIGTERM quits it as
# File > Quit does, once it holds the catalogue.
as_user QT_QPA_PLATFORM=offscreen dbus-run-session -- \
  bash -c 'portulan & echo $! >"$0"; wait $!' "$user_runtime/pid" >"$scratch/log" 2>&1 &
started=$!
socket=$home/.config/$id.plist.socket
for _ in $(seq 300); do
  [[ -S "$socket" ]] && break
  kill -0 "$started" 2>/dev/null || break
  sleep 0.1
done
if [[ ! -S "$socket" ]]; then
  if [[ -s "$user_runtime/pid" ]]; then kill "$(<"$user_runtime/pid")" 2>/dev/null || true; fi
  wait "$started" || true
  fail "another user's start never ran:"
fi
kill -TERM "$(<"$user_runtime/pid")"
status=0
wait "$started" || status=$?
[[ $status -eq 0 ]] || fail "another user's Portulan ended with status $status:"
[[ -f "$home/.config/$id.plist" ]] || fail "another user's Portulan saved no catalogue:"
echo "under umask 077 folders are 0755, files readable by all, and another user runs Portulan"
