#!/usr/bin/env bash
# Builds the engine's libFuzzer target with the fuzz preset and fuzzes it for SECONDS
# (default 60). Keeps the corpus in build/fuzz between runs; a crash leaves its input in
# build/fuzz/crashes and makes the script fail.
# usage: tests/fuzz/run-fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
build=build/fuzz

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzz_engine >/dev/null

corpus=$build/corpus
crashes=$build/crashes
mkdir -p "$corpus" "$crashes"
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# One byte for the separator and 256 keys at most: longer inputs add nothing but time.
status=0
"$build/tests/fuzz/fuzz_engine" -max_total_time="$seconds" -max_len=257 -timeout=10 \
  -print_final_stats=1 -artifact_prefix="$crashes/" "$corpus" >"$log" 2>&1 || status=$?

if [ "$status" -eq 0 ]; then
  # libFuzzer's own summary: the last progress line, "Done ...", and the final statistics.
  grep -E '^#[0-9]+' "$log" | tail -n 1
  grep -E '^(Done|stat::)' "$log"
  echo "fuzz: no crash in ${seconds} s; corpus $(find "$corpus" -type f | wc -l) inputs"
else
  tail -n 60 "$log"
  echo "fuzz: FAILED (exit status $status); crashing inputs in $crashes" >&2
fi
exit "$status"
