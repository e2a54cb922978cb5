#!/usr/bin/env bash
# Installs whatever Debian packages of the given lists are missing, e.g.
#   scripts/install-deps.sh scripts/packages-build.txt scripts/packages-test.txt
# A list holds one package a line; blank lines and lines starting with # are skipped.
# As root it runs apt-get, otherwise sudo apt-get; with neither it names the missing
# packages and the command that installs them, and exits 1.
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 PACKAGE-LIST..." >&2; exit 2; }
wanted=()
for list in "$@"; do
  [ -r "$list" ] || { echo "$0: cannot read the package list $list" >&2; exit 2; }
  mapfile -t -O "${#wanted[@]}" wanted < <(awk '$1 !~ /^#/ && NF { print $1 }' "$list")
done
missing=()
for pkg in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "missing Debian packages: ${missing[*]}" >&2
    echo "not root and no sudo to install them; as root, run:" >&2
    echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  as_root=(sudo)
fi
echo "installing: ${missing[*]}" >&2
# Through env, since sudo clears the environment.
apt_get=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get)
"${apt_get[@]}" update -qq
"${apt_get[@]}" install -y -qq --no-install-recommends "${missing[@]}"
