#!/usr/bin/env bash
# Sets the machine up and runs every test: the whole project built with warnings as errors,
# the engine again under AddressSanitizer and UndefinedBehaviorSanitizer, and a short
# fuzzing run of the engine. Ends with one line that counts what passed and failed.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/setup.sh

jobs=$(nproc)
log=$(mktemp)
trap 'rm -f "$log"' EXIT

run_suite() {
  local preset=$1
  echo "== $preset: configure and build"
  cmake --preset "$preset" >/dev/null || return 1
  cmake --build --preset "$preset" -j "$jobs" || return 1
  echo "== $preset: tests"
  ctest --preset "$preset" -j "$jobs" 2>&1 | tee -a "$log"
}

status=0
run_suite ci || status=1
run_suite asan || status=1

echo "== clang-format"
if clang-format --dry-run --Werror $(git ls-files '*.cpp' '*.hpp'); then format_ok=1; else format_ok=0; status=1; fi

echo "== clang-tidy on the engine"
if clang-tidy --quiet --warnings-as-errors='*' -p build/ci engine/src/*.cpp; then tidy_ok=1; else tidy_ok=0; status=1; fi

echo "== fuzzing the engine"
fuzz_seconds=${QUORVANE_FUZZ_SECONDS:-60}
if ./tests/fuzz/run-fuzz.sh "$fuzz_seconds"; then fuzz_ok=1; else fuzz_ok=0; status=1; fi

passed=0
failed=0
while read -r p f; do
  passed=$((passed + p))
  failed=$((failed + f))
done < <(sed -n 's/.*tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\).*/\2 \1/p' "$log" |
         awk '{print $1 - $2, $2}')
passed=$((passed + fuzz_ok + tidy_ok + format_ok))
failed=$((failed + 3 - fuzz_ok - tidy_ok - format_ok))
echo "tests: ${passed} passed, ${failed} failed"
exit "$status"
