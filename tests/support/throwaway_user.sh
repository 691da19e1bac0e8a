# Sourced by the shell tests that make a throw-away account of their own (as root): a
# scratch folder, and a clean-up at exit that removes it and the account named in $user
# once there is one. new_user_name PREFIX: a user name nobody has yet, in $user; false,
# with $user left as it was, when the one drawn is somebody's (the clean-up would remove
# that account).
scratch=$(mktemp -d)
user=
cleanup() {
  if [[ -n "$user" ]] && id -u "$user" >/dev/null 2>&1; then userdel -r "$user" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
new_user_name() {
  local name
  name=$1$(od -An -N5 -tx1 /dev/urandom | tr -d ' \n')
  if id -u "$name" >/dev/null 2>&1; then return 1; fi
  user=$name
}
