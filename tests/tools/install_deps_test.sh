#!/usr/bin/env bash
# Checks scripts/install-deps.sh as a user who is not root, with a PATH of only the
# tools it reads with (no apt-get, and sudo only where a case puts a recording one):
# what it reports, its exit codes, and the apt-get calls it hands to sudo.
#   install_deps_test.sh <path of install-deps.sh>
set -euo pipefail
script="$1"
bash_path="$(command -v bash)"
env_path="$(command -v env)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# As root the script runs as nobody, who must reach every file here.
chmod 755 "$work"
cp "$script" "$work/install-deps.sh"
mkdir "$work/bin" "$work/bin-sudo"
for tool in awk grep dpkg-query id; do
  ln -s "$(command -v "$tool")" "$work/bin/$tool"
  ln -s "$(command -v "$tool")" "$work/bin-sudo/$tool"
done
printf '#!/bin/sh\necho "sudo $*"\n' >"$work/bin-sudo/sudo"
chmod 755 "$work/bin-sudo/sudo"

unprivileged() {
  if [ "$(id -u)" -eq 0 ]; then
    setpriv --reuid=65534 --regid=65534 --clear-groups -- "$@"
  else
    "$@"
  fi
}
# Never let a case run as root: it would install packages for real.
[ "$(unprivileged id -u)" -ne 0 ] || { echo "cannot drop root" >&2; exit 1; }

# Essential packages are installed wherever dpkg is; the other names exist nowhere.
cat >"$work/installed.txt" <<'EOF'
# comment lines, blank lines and what follows a name are skipped

bash
  coreutils   # indented, with a comment
EOF
printf 'korvessa-absent-one\nbash\n' >"$work/first.txt"
printf '# second list\nkorvessa-absent-two\n' >"$work/second.txt"

failures=0
# check <name> <PATH folder> <expected exit> <expected stdout> <expected stderr> <lists…>
check() {
  local name="$1" bin="$2" want_status="$3" want_out="$4" want_err="$5"
  shift 5
  local status=0
  unprivileged "$env_path" -i PATH="$work/$bin" HOME=/nonexistent \
    "$bash_path" "$work/install-deps.sh" "$@" >"$work/out" 2>"$work/err" || status=$?
  local out err
  out="$(cat "$work/out")"
  err="$(cat "$work/err")"
  if [ "$status" != "$want_status" ] || [ "$out" != "$want_out" ] || [ "$err" != "$want_err" ]; then
    failures=$((failures + 1))
    printf 'FAILED %s\n  exit %s, wanted %s\n  stdout:\n%s\n  wanted:\n%s\n  stderr:\n%s\n  wanted:\n%s\n' \
      "$name" "$status" "$want_status" "$out" "$want_out" "$err" "$want_err"
  else
    echo "ok $name"
  fi
}

check "nothing missing: silent success" bin 0 "" "" "$work/installed.txt"

check "missing and no sudo: names only the missing packages, across lists, and stops" bin 1 "" \
  "missing Debian packages: korvessa-absent-one korvessa-absent-two
not root and no sudo to install them; as root, run:
  apt-get update && apt-get install -y --no-install-recommends korvessa-absent-one korvessa-absent-two" \
  "$work/installed.txt" "$work/first.txt" "$work/second.txt"

check "missing with sudo: updates and installs the missing packages through sudo" bin-sudo 0 \
  "sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends korvessa-absent-one" \
  "installing: korvessa-absent-one" "$work/first.txt"

check "a list that cannot be read" bin 2 "" \
  "$work/install-deps.sh: cannot read the package list $work/no-such-list.txt" \
  "$work/installed.txt" "$work/no-such-list.txt"

check "no list" bin 2 "" "usage: $work/install-deps.sh PACKAGE-LIST..."

[ "$failures" -eq 0 ]
