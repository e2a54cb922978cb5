#!/usr/bin/env bash
# Builds everything and runs every test (installing the missing Debian packages of
# packages-build.txt and packages-test.txt first):
#   1. the whole project with warnings as errors, then all tests (unit and end-to-end,
#      which start their own X server, HTTPS site, D-Bus bus and tray host);
#   2. the unit tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer;
#   3. every fuzz target for 20 seconds on its seed corpus (scripts/fuzz.sh).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh" "$root/scripts/packages-build.txt" "$root/scripts/packages-test.txt"
jobs="$(nproc)"

build="${BUILD_DIR:-$root/build-test}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVESSA_WERROR=ON
cmake --build "$build" -j "$jobs"
# Unit tests and end-to-end tests serve the same loopback test site, so they run one group after the other.
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600 -LE e2e
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600 -L e2e

sanitized="${SANITIZE_BUILD_DIR:-$root/build-sanitize}"
cmake -S "$root" -B "$sanitized" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKORVESSA_WERROR=ON \
  -DKORVESSA_SANITIZE=ON -DKORVESSA_UNIT_TESTS_ONLY=ON -DKORVESSA_TEST_PORT=47445
cmake --build "$sanitized" -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$sanitized" --output-on-failure -j "$jobs" -L unit --timeout 600

"$root/scripts/fuzz.sh"
