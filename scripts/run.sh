#!/usr/bin/env bash
# Builds korvessa-desktop (installing missing Debian packages first) and starts it.
# Extra CMake settings can be passed in CMAKE_ARGS, e.g.
#   CMAKE_ARGS="-DKORVESSA_SITE_ORIGIN=https://desktop.example.com" scripts/run.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
build="${BUILD_DIR:-$root/build}"
# shellcheck disable=SC2086
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVESSA_TESTS=OFF ${CMAKE_ARGS:-}
cmake --build "$build" --target korvessa-desktop
exec "$build/src/korvessa-desktop" "$@"
