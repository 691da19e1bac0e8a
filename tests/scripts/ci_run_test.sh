#!/usr/bin/env bash
# What .ci/run does, on a scratch copy of it and of scripts/deps.sh:
#   ci_run_test.sh SOURCE fresh  On a fresh Debian 12 machine, where even make is missing (a
#     minimal install has none), run by an ordinary user: it installs what the build and the
#     tests need, then runs `make test`, and nothing else. A PATH of its own: dpkg-query
#     knows every package as installed but make, apt-get records what it is asked for and
#     installs make as a stub that records its goal, and sudo just runs the command.
#   ci_run_test.sh SOURCE root  Run as root: `make test` as root, then, as a real ordinary
#     user that it makes when missing, in a copy of the checkout that user owns and with a
#     long TMPDIR; a failure of the user's run fails it. The user is a throw-away account of
#     the test's own; make is a stub that tells who ran it where. Needs root, else skips.
set -euo pipefail
source=$1 mode=$2
source "$source/tests/support/throwaway_user.sh"
fail() {
  echo "FAIL: $*" >&2
  [[ -f "$scratch/log" ]] && sed 's/^/log: /' "$scratch/log" >&2
  [[ -f "$scratch/out" ]] && sed 's/^/out: /' "$scratch/out" >&2
  exit 1
}

repo=$scratch/repo bin=$scratch/bin log=$scratch/log
mkdir -p "$repo/.ci" "$repo/scripts" "$bin"
cp "$source/.ci/run" "$repo/.ci/run"
cp "$source/scripts/deps.sh" "$repo/scripts/deps.sh"

if [[ $mode == fresh ]]; then
  for tool in bash dirname grep env cat chmod; do ln -s "$(command -v "$tool")" "$bin/$tool"; done
  echo make >"$scratch/missing"
  cat >"$bin/dpkg-query" <<STUB
#!$(command -v bash)
package=\${!#}
if grep -qx -- "\$package" "$scratch/missing"; then
  echo "dpkg-query: no packages found matching \$package" >&2
  exit 1
fi
printf 'install ok installed'
STUB
  cat >"$bin/apt-get" <<STUB
#!$(command -v bash)
echo "apt-get \$*" >>"$log"
for word in "\$@"; do
  if [[ "\$word" == make ]]; then
    printf '#!%s\necho "make \$*" >>"%s"\n' "$(command -v bash)" "$log" >"$bin/make"
    chmod +x "$bin/make"
    : >"$scratch/missing"
  fi
done
STUB
  # An ordinary user: deps.sh asks sudo, which here just runs the command.
  printf '#!%s\necho 1000\n' "$(command -v bash)" >"$bin/id"
  printf '#!%s\nexec "$@"\n' "$(command -v bash)" >"$bin/sudo"
  chmod +x "$bin/dpkg-query" "$bin/apt-get" "$bin/id" "$bin/sudo"

  status=0
  (cd "$scratch" && env -i PATH="$bin" HOME="$scratch" bash "$repo/.ci/run") \
    >"$scratch/out" 2>&1 || status=$?
  [[ $status -eq 0 ]] || fail ".ci/run ended with status $status"
  grep -q '^apt-get install .* make\( \|$\)' "$log" || fail "make was not installed"
  [[ "$(grep -c '^make ' "$log")" -eq 1 && "$(tail -n 1 "$log")" == "make test" ]] ||
    fail "make test did not run once, last"
  echo ".ci/run installed make, then ran make test once"
  exit 0
fi

if [[ "$(id -u)" -ne 0 ]]; then
  echo "needs root: it makes a throw-away user and runs .ci/run's second run as that user"
  exit 77
fi
# The user reads the stubs and the copy's source through these folders.
chmod 755 "$scratch" "$bin"
echo "kept" >"$repo/Makefile"
mkdir -p "$repo/build"
echo "root's build" >"$repo/build/marker"
# Every package is installed (apt-get must not be asked); make tells who ran it, where,
# and with which TMPDIR, and fails for anyone but root once told to.
cat >"$bin/dpkg-query" <<STUB
#!$(command -v bash)
printf 'install ok installed'
STUB
cat >"$bin/apt-get" <<STUB
#!$(command -v bash)
echo "apt-get was asked: \$*"
exit 1
STUB
cat >"$bin/make" <<'STUB'
#!/usr/bin/env bash
echo "make $*: user $(id -un), folder $PWD owned by $(stat -c %U .)," \
  "Makefile $(cat Makefile 2>/dev/null || echo missing)," \
  "build $([[ -e build ]] && echo present || echo absent)," \
  "TMPDIR ${#TMPDIR} long, owned by $(stat -c %U "${TMPDIR:-/tmp}"), writable $([[ -w ${TMPDIR:-/tmp} ]] && echo yes || echo no)"
if [[ -e "$(dirname "$0")/fail-unless-root" && "$(id -u)" -ne 0 ]]; then exit 2; fi
STUB
chmod 755 "$bin/dpkg-query" "$bin/apt-get" "$bin/make"

new_user_name pci || fail "the user name drawn is taken already"
run() {
  (cd "$scratch" && env -i PATH="$bin:/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin" \
    HOME=/root PORTULAN_CI_USER="$user" bash "$repo/.ci/run") >"$scratch/out" 2>&1
}

status=0
run || status=$?
[[ $status -eq 0 ]] || fail ".ci/run ended with status $status"
id -u "$user" >/dev/null 2>&1 || fail "the user $user was not made"
runs=$(grep '^make test: user ' "$scratch/out" || true)
[[ "$(wc -l <<<"$runs")" -eq 2 ]] || fail "make did not run twice"
first=$(sed -n 1p <<<"$runs") second=$(sed -n 2p <<<"$runs")
[[ "$first" == "make test: user root, folder $repo owned by root, Makefile kept, build present,"* ]] ||
  fail "the first run was not root's in the checkout: $first"
copy=$(sed -n 's/^make test: user [^,]*, folder \([^ ]*\) owned by .*/\1/p' <<<"$second")
[[ "$second" == "make test: user $user, folder $copy owned by $user, Makefile kept, build absent, TMPDIR "* ]] ||
  fail "the second run was not the user's in a copy of its own without the build: $second"
[[ "$copy" != "$repo" ]] || fail "the user's run was in the checkout itself"
length=$(sed -n 's/.*TMPDIR \([0-9]*\) long.*/\1/p' <<<"$second")
((length >= 200)) || fail "the user's TMPDIR is $length characters long"
[[ "$second" == *", owned by $user, writable yes" ]] || fail "the user's TMPDIR is not its own: $second"
[[ ! -e "$copy" ]] || fail "the copy $copy was left behind"
grep -q "apt-get was asked" "$scratch/out" && fail "apt-get was asked although all is installed"

# Again: the user is there already; a failure that shows only for the user fails CI.
: >"$bin/fail-unless-root"
status=0
run || status=$?
[[ $status -ne 0 ]] || fail ".ci/run passed although make test failed for the ordinary user"
[[ "$(grep -c '^make test: user ' "$scratch/out")" -eq 2 ]] || fail "make did not run twice again"
grep -q "Making the ordinary user" "$scratch/out" && fail "the existing user was made again"
echo ".ci/run ran make test as root, then as a fresh ordinary user in a copy it owns, with a ${length}-character TMPDIR"
