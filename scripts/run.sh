#!/usr/bin/env bash
# Builds korvessa-desktop (installing the missing Debian packages of packages-build.txt
# first) and starts it. The default site origin does not resolve, so the window shows
# only the web engine's error page; build against a real site with CMAKE_ARGS, e.g.
#   CMAKE_ARGS="-DKORVESSA_SITE_ORIGIN=https://desktop.example.com" scripts/run.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh" "$root/scripts/packages-build.txt"
build="${BUILD_DIR:-$root/build}"
# shellcheck disable=SC2086
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVESSA_TESTS=OFF ${CMAKE_ARGS:-}
cmake --build "$build" --target korvessa-desktop
exec "$build/src/korvessa-desktop" "$@"
