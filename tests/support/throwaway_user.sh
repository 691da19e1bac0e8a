# Sourced by the shell tests that make a throw-away account of their own (as root): a
# scratch folder, and a clean-up at exit that removes it and the account named in $user
# once there is one, with whatever the account still owns in /tmp (a later account given
# its user ID would own that). new_user_name PREFIX: a user name nobody has yet, in $user;
# false, with $user left as it was, when the one drawn is somebody's (the clean-up would
# remove that account). user_folders: a runtime folder and a TMPDIR of the account's own
# in the scratch folder, in $user_runtime and $user_tmp, for what it runs, so that
# nothing it starts falls back on /tmp.
scratch=$(mktemp -d)
user=
cleanup() {
  if [[ -n "$user" ]] && id -u "$user" >/dev/null 2>&1; then
    find /tmp -mindepth 1 -maxdepth 1 -user "$user" -exec rm -rf {} + 2>/dev/null || true
    userdel -r "$user" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
new_user_name() {
  local name
  name=$1$(od -An -N5 -tx1 /dev/urandom | tr -d ' \n')
  if id -u "$name" >/dev/null 2>&1; then return 1; fi
  user=$name
}
user_folders() {
  user_runtime=$scratch/$user-runtime user_tmp=$scratch/$user-tmp
  mkdir -m 700 "$user_runtime" "$user_tmp"
  chown "$user:" "$user_runtime" "$user_tmp"
}
