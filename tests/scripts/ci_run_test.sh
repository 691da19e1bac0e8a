#!/usr/bin/env bash
# .ci/run on a fresh Debian 12 machine, where even make is missing (a minimal install
# has none): it installs what the build and the tests need before `make test` runs.
# A scratch copy of .ci/run and scripts/deps.sh runs with a PATH of its own: dpkg-query
# knows every package as installed but make, and apt-get records what it is asked for
# and installs make as a stub that records its goal.
set -euo pipefail
source=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL: $*" >&2
  [[ -f "$scratch/log" ]] && sed 's/^/log: /' "$scratch/log" >&2
  exit 1
}

repo=$scratch/repo bin=$scratch/bin log=$scratch/log
mkdir -p "$repo/.ci" "$repo/scripts" "$bin"
cp "$source/.ci/run" "$repo/.ci/run"
cp "$source/scripts/deps.sh" "$repo/scripts/deps.sh"
for tool in bash dirname grep id env cat chmod; do ln -s "$(command -v "$tool")" "$bin/$tool"; done
echo make >"$scratch/missing"

cat >"$bin/dpkg-query" <<EOF
#!$(command -v bash)
package=\${!#}
if grep -qx -- "\$package" "$scratch/missing"; then
  echo "dpkg-query: no packages found matching \$package" >&2
  exit 1
fi
printf 'install ok installed'
EOF
cat >"$bin/apt-get" <<EOF
#!$(command -v bash)
echo "apt-get \$*" >>"$log"
for word in "\$@"; do
  if [[ "\$word" == make ]]; then
    printf '#!%s\necho "make \$*" >>"%s"\n' "$(command -v bash)" "$log" >"$bin/make"
    chmod +x "$bin/make"
    : >"$scratch/missing"
  fi
done
EOF
# Not root: deps.sh asks sudo, which here just runs the command.
printf '#!%s\nexec "$@"\n' "$(command -v bash)" >"$bin/sudo"
chmod +x "$bin/dpkg-query" "$bin/apt-get" "$bin/sudo"

status=0
(cd "$scratch" && env -i PATH="$bin" HOME="$scratch" bash "$repo/.ci/run") \
  >"$scratch/out" 2>&1 || status=$?
[[ $status -eq 0 ]] || { cat "$scratch/out" >&2; fail ".ci/run ended with status $status"; }
grep -q '^apt-get install .* make\( \|$\)' "$log" || fail "make was not installed"
[[ "$(tail -n 1 "$log")" == "make test" ]] || fail "make test did not run last"
echo ".ci/run installed make, then ran make test"
