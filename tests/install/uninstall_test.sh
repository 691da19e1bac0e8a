#!/usr/bin/env bash
# Two installs of one build, each made and removed by the README's own commands, taken
# from its text: `sudo cmake --install build` into /usr/local (here a scratch prefix with
# a blank in its path, run as root) and `cmake --install build --prefix ~/.local` (run as
# a throw-away user in a home of its own, also with a blank). Each uninstall, in either
# order, leaves no file of its install in its prefix, leaves the other install whole and
# touches nothing else in either: files of other programs beside them stay as they were.
# After the install into ~/.local, where ~/.local/bin was not there, the user's next login
# finds `portulan` on PATH.
# Run by an ordinary user, both installs are the caller's, with HOME in the scratch folder
# and `sudo` left out.
#   uninstall_test.sh BUILD SOURCE
set -euo pipefail
build=$1 source=$2
source "$source/tests/support/throwaway_user.sh"
source "$source/tests/install/build_copy.sh"
source "$source/tests/install/readme_commands.sh"
fail() {
  echo "FAIL: $*" >&2
  if [[ -f "$scratch/log" ]]; then sed 's/^/  /' "$scratch/log" >&2; fi
  exit 1
}

readme=$source/README.md
install_block=$(readme_block "$readme" "## Installing" 1)
system_install=$(system_commands "$(grep '^sudo cmake --install' <<<"$install_block")") ||
  fail "the README's install into /usr/local is not a sudo command:" "$install_block"
user_install=$(user_commands "$(grep '^cmake --install.*~/.local' <<<"$install_block")") ||
  fail "the README has no install into ~/.local:" "$install_block"
system_uninstall=$(system_commands "$(readme_block "$readme" "### Uninstalling" 1)") ||
  fail "the README's first uninstall is not the one for /usr/local"
user_uninstall=$(user_commands "$(readme_block "$readme" "### Uninstalling" 2)") ||
  fail "the README's second uninstall is not the one for ~/.local"

chmod 755 "$scratch"
system="$scratch/system prefix"
mkdir -p "$system"
copy=$scratch/copy
copy_build "$build" "$source" "$copy"
# `sudo cmake --install build` names no prefix: the copy's default is the scratch one.
while IFS= read -r script; do
  text=$(<"$script")
  printf '%s\n' "${text//set(CMAKE_INSTALL_PREFIX \"\/usr\/local\")/set(CMAKE_INSTALL_PREFIX \"$system\")}" >"$script"
done < <(find "$copy/build" -name cmake_install.cmake)
grep -qF "set(CMAKE_INSTALL_PREFIX \"$system\")" "$copy/build/cmake_install.cmake" ||
  fail "the copy's install script has no default prefix to point at the scratch one"

if [[ "$(id -u)" -eq 0 ]]; then
  new_user_name unin || fail "the user name drawn is taken already"
  home="$scratch/home of $user"
  useradd --create-home --home-dir "$home" --shell /bin/bash "$user"
  chown -R "$user:" "$copy"
  as_user() {
    runuser -u "$user" -- env -i HOME="$home" USER="$user" LOGNAME="$user" PATH="$PATH" \
      LANG=C.UTF-8 "$@"
  }
else
  home="$scratch/home of mine"
  mkdir -p "$home"
  as_user() { env HOME="$home" "$@"; }
fi
local_prefix=$home/.local
[[ ! -e "$local_prefix/bin" ]] || fail "the new home has ~/.local/bin already"

# What is under PREFIX besides folders: each file and link with its mode and content.
files_in() {
  (cd "$1" && find . -not -type d | LC_ALL=C sort | while IFS= read -r path; do
    if [[ -L "$path" ]]; then
      echo "$path -> $(readlink "$path")"
    else
      echo "$path $(stat -c %a "$path") $(sha256sum <"$path" | cut -d' ' -f1)"
    fi
  done)
}
# Other programs' files in both prefixes, in the folders Portulan installs into too (but
# ~/.local/bin, which the install makes).
for prefix in "$system" "$local_prefix"; do
  mkdir -p "$prefix/share/applications" "$prefix/lib/other"
  printf '[Desktop Entry]\nType=Application\nName=Other\nExec=other\n' >"$prefix/share/applications/other.desktop"
  echo other >"$prefix/lib/other/data"
done
mkdir -p "$system/bin"
printf '#!/bin/sh\n' >"$system/bin/other"
chmod 755 "$system/bin/other"
if [[ -n "$user" ]]; then chown -R "$user:" "$home"; fi
system_before=$(files_in "$system")
local_before=$(files_in "$local_prefix")

install_both() {
  (cd "$copy" && PREFIX=$system bash -c "$system_install") >"$scratch/log" 2>&1 ||
    fail "the README's install into /usr/local failed:"
  (cd "$copy" && as_user bash -c "$user_install") >"$scratch/log" 2>&1 ||
    fail "the README's install into ~/.local failed:"
  [[ -f "$system/bin/portulan" && -f "$local_prefix/bin/portulan" ]] || fail "an install is missing"
  system_installed=$(files_in "$system")
  local_installed=$(files_in "$local_prefix")
}
uninstall_system() {
  (cd "$copy" && PREFIX=$system bash -c "$system_uninstall") >"$scratch/log" 2>&1 ||
    fail "the README's uninstall from /usr/local failed:"
  [[ ! -e "$system/lib/portulan" ]] || fail "the uninstall left $system/lib/portulan"
  [[ "$(files_in "$system")" == "$system_before" ]] || fail "the uninstall from /usr/local left or touched:" \
    "$(diff <(echo "$system_before") <(files_in "$system"))"
}
uninstall_local() {
  (cd "$copy" && as_user bash -c "$user_uninstall") >"$scratch/log" 2>&1 ||
    fail "the README's uninstall from ~/.local failed:"
  [[ ! -e "$local_prefix/lib/portulan" ]] || fail "the uninstall left ~/.local/lib/portulan"
  [[ "$(files_in "$local_prefix")" == "$local_before" ]] || fail "the uninstall from ~/.local left or touched:" \
    "$(diff <(echo "$local_before") <(files_in "$local_prefix"))"
}
system_whole() {
  [[ "$(files_in "$system")" == "$system_installed" ]] || fail "the install in /usr/local is not whole $1:" \
    "$(diff <(echo "$system_installed") <(files_in "$system"))"
}
local_whole() {
  [[ "$(files_in "$local_prefix")" == "$local_installed" ]] || fail "the install in ~/.local is not whole $1:" \
    "$(diff <(echo "$local_installed") <(files_in "$local_prefix"))"
}

install_both
if [[ "$(id -u)" -eq 0 ]]; then
  found=$(runuser -l "$user" -c 'command -v portulan' 2>&1) || true
  [[ "$found" == "$local_prefix/bin/portulan" ]] ||
    fail "the user's next login does not find portulan in ~/.local/bin: $found"
fi
uninstall_system
local_whole "after the uninstall from /usr/local"
uninstall_local

install_both
uninstall_local
system_whole "after the uninstall from ~/.local"
uninstall_system
echo "each install is removed by the README's uninstall alone, in either order"
