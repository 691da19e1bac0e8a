#!/usr/bin/env bash
# What installing leaves in the build tree, on a copy of the build (build_copy.sh):
#   build_tree_test.sh kept BUILD SOURCE  The install test (of make test) leaves the build
#     tree's list of installed files as it was, byte for byte, and makes none where there
#     was none: it is the person's own, cmake's record of their last install.
#   build_tree_test.sh root BUILD SOURCE  The README's `sudo cmake --install build` for a
#     tree an ordinary user owns, run as root for real (into a scratch prefix): it leaves
#     nothing in the tree that the user cannot write, so the user's install test and own
#     `cmake --install build --prefix ~/.local` work after it; the files that list names
#     after each install are every file of that install. The user is a throw-away account
#     of the test's own. Needs root, else skips.
set -euo pipefail
mode=$1 build=$2 source=$3
source "$source/tests/support/throwaway_user.sh"
fail() {
  echo "FAIL: $*" >&2
  if [[ -f "$scratch/log" ]]; then sed 's/^/  /' "$scratch/log" >&2; fi
  exit 1
}
source "$source/tests/install/build_copy.sh"

if [[ $mode == kept ]]; then
  copy=$scratch/copy
  copy_build "$build" "$source" "$copy"
  list=$copy/build/install_manifest.txt
  install_test() {
    bash "$copy/src/tests/install/install_test.sh" "$copy/build" "$copy/src" >"$scratch/log" 2>&1 ||
      fail "the install test failed:"
  }
  install_test
  [[ ! -e "$list" && ! -L "$list" ]] || fail "the install test made a list where there was none"
  # As cmake writes it: no line break at the end.
  printf '%s\n%s' /home/someone/.local/bin/portulan \
    /home/someone/.local/share/applications/org.portulan.Portulan.desktop >"$scratch/theirs"
  cp "$scratch/theirs" "$list"
  install_test
  cmp -s "$scratch/theirs" "$list" || fail "the install test changed the person's list:" "$(cat "$list")"
  echo "the install test leaves the build tree's list of installed files as it was"
  exit 0
fi

if [[ "$(id -u)" -ne 0 ]]; then
  echo "needs root: it installs as root from a build tree a throw-away user owns"
  exit 77
fi
new_user_name pin || fail "the user name drawn is taken already"
useradd --create-home --shell /bin/bash "$user"
home=$(getent passwd "$user" | cut -d: -f6)
chmod 755 "$scratch"
user_folders
copy=$scratch/copy
copy_build "$build" "$source" "$copy"
chown -R "$user:" "$copy"
list=$copy/build/install_manifest.txt
as_user() {
  runuser -u "$user" -- env -i HOME="$home" USER="$user" LOGNAME="$user" PATH="$PATH" \
    LANG=C.UTF-8 XDG_RUNTIME_DIR="$user_runtime" TMPDIR="$user_tmp" "$@"
}
# Removes what LIST names and the tree: bash -c "$uninstall" - LIST PREFIX.
uninstall='xargs -d "\n" rm -f -- <"$1" && rm -rf "$2/lib/portulan"'

system=$scratch/system
cmake --install "$copy/build" --prefix "$system" >"$scratch/log" 2>&1 || fail "root's install failed:"
rootish=$(find "$copy" \! -user "$user")
[[ -z "$rootish" ]] || fail "root's install left in the tree what its owner cannot write:" "$rootish"
grep -qxF "$system/bin/portulan" "$list" || fail "the list does not name root's install"
bash -c "$uninstall" - "$list" "$system"
left=$(find "$system" -not -type d)
[[ -z "$left" ]] || fail "the uninstall left files of root's install:" "$left"

# The user's make test's install test, in a private bus as make test runs it.
as_user dbus-run-session -- bash "$copy/src/tests/install/install_test.sh" "$copy/build" "$copy/src" \
  >"$scratch/log" 2>&1 || fail "after root's install the user's install test failed:"
as_user cmake --install "$copy/build" --prefix "$home/.local" >"$scratch/log" 2>&1 ||
  fail "after root's install the user's install into ~/.local failed:"
grep -qxF "$home/.local/bin/portulan" "$list" || fail "the list does not name the user's install"
as_user bash -c "$uninstall" - "$list" "$home/.local"
left=$(find "$home/.local" -not -type d)
[[ -z "$left" ]] || fail "the uninstall left files of the user's install:" "$left"
echo "after root's install the tree is its owner's still: the owner's install test and own install work"
