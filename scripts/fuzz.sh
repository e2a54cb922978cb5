#!/usr/bin/env bash
# Builds the fuzz targets (tests/fuzz/, with clang-19, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for SECONDS (default 20) on a scratch copy of
# its seed corpus tests/fuzz/corpus/<target>/. Prints per target the executions, the
# executions per second and the coverage reached; exits non-zero on any finding, whose
# input is kept under <build>/findings/<target>/.
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-20}"
[[ "$seconds" =~ ^[0-9]+$ ]] || { echo "usage: $0 [SECONDS]" >&2; exit 2; }
"$root/scripts/install-deps.sh" "$root/scripts/packages-build.txt" "$root/scripts/packages-test.txt"
jobs="${JOBS:-$(nproc)}"

build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVESSA_WERROR=ON \
  -DKORVESSA_FUZZ=ON -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19
cmake --build "$build" -j "$jobs"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-19/bin/llvm-symbolizer
export UBSAN_OPTIONS="print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

# The last value of one statistic in a libFuzzer log ("stat::name: value" or "name: value").
last_stat() { grep -Eo "$1:? +[0-9]+" "$2" | tail -n 1 | grep -Eo '[0-9]+$' || echo "?"; }

passed=0
failed=0
printf '%-22s %12s %10s %8s %8s  %s\n' target executions exec/s cov ft result
for source in "$root"/tests/fuzz/*_fuzz.cpp; do
  name="$(basename "$source" _fuzz.cpp)"
  work="$scratch/$name"
  mkdir -p "$work/artifacts"
  cp -r "$root/tests/fuzz/corpus/$name" "$work/corpus"
  status=0
  # Whatever a target writes (the ZIP extraction's folders) stays in the scratch folder.
  mkdir -p "$work/tmp"
  TMPDIR="$work/tmp" "$build/tests/fuzz/${name}_fuzz" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/" "$work/corpus" >"$work/log" 2>&1 || status=$?
  result=ok
  if [ "$status" -ne 0 ] || [ -n "$(ls -A "$work/artifacts")" ]; then
    result="FAILED (exit $status)"
    failed=$((failed + 1))
    mkdir -p "$build/findings/$name"
    cp "$work/artifacts/"* "$work/log" "$build/findings/$name/" 2>/dev/null || true
  else
    passed=$((passed + 1))
  fi
  printf '%-22s %12s %10s %8s %8s  %s\n' "$name" "$(last_stat stat::number_of_executed_units "$work/log")" \
    "$(last_stat stat::average_exec_per_sec "$work/log")" "$(last_stat cov "$work/log")" "$(last_stat ft "$work/log")" "$result"
  if [ "$result" != ok ]; then
    grep -E -A 30 'ERROR:|runtime error|property broken' "$work/log" | head -n 40 | sed 's/^/    /'
    echo "    input and log kept in $build/findings/$name/"
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
