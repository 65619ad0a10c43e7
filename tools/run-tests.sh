#!/usr/bin/env bash
# Sets the machine up and runs every test: the whole project built with warnings as errors,
# the engine, the key player and the windows again under AddressSanitizer,
# UndefinedBehaviorSanitizer and LeakSanitizer with their tests, the real program under
# ThreadSanitizer, the formatting, clang-tidy on the engine and the windows, and a short
# fuzzing run of the engine. Every stage runs and is counted, whatever failed before it; the
# last line counts what passed and failed.
#
# QUORVANE_SKIP     stages to leave out, separated by spaces: setup ci asan tsan format tidy
#                   fuzz
#                   (named on the summary; for checking this script, not for CI)
# QUORVANE_JOBS     parallel jobs for building and ctest (default: all processors)
# QUORVANE_FUZZ_SECONDS  how long to fuzz (default 60)
set -uo pipefail
cd "$(dirname "$0")/.."

all_stages=(setup ci asan tsan format tidy fuzz)
jobs=${QUORVANE_JOBS:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
record=$work/stages
: >"$record"

# One line per stage for tools/test-summary.py; fields separated by tabs.
note() { (IFS=$'\t'; echo "$*") >>"$record"; }

# Runs a stage's command and notes whether it passed.
stage() {
  local name=$1
  shift
  if "$@"; then note passed "$name"; else note failed "$name" "exit status $?"; return 1; fi
}

wanted() {
  case " ${QUORVANE_SKIP:-} " in
    *" $1 "*) note left-out "$1" QUORVANE_SKIP; return 1 ;;
  esac
}

for s in ${QUORVANE_SKIP:-}; do
  [[ " ${all_stages[*]} " == *" $s "* ]] || note failed "QUORVANE_SKIP" "no stage called $s"
done

if wanted setup; then
  echo "== setup"
  stage setup ./tools/setup.sh
fi

# configure, build, ctest; a step that cannot run because the one before it failed counts as
# failed too.
ci_configured=no
suite() {
  local preset=$1
  echo "== $preset: configure and build"
  if ! stage "$preset configure" cmake --preset "$preset" >/dev/null; then
    note failed "$preset build" "not run: configuring failed"
    note failed "$preset tests" "not run: configuring failed"
    return
  fi
  [ "$preset" = ci ] && ci_configured=yes
  if ! stage "$preset build" cmake --build --preset "$preset" -j "$jobs"; then
    note failed "$preset tests" "not run: the build failed"
    return
  fi
  echo "== $preset: tests"
  local junit=$work/$preset.junit.xml
  ctest --preset "$preset" -j "$jobs" --no-tests=error --output-junit "$junit"
  note ctest "$preset tests" "$?" "$junit"
}
if wanted ci; then suite ci; fi
if wanted asan; then suite asan; fi
if wanted tsan; then suite tsan; fi

if wanted format; then
  echo "== clang-format"
  # From git, so that build trees and stray files are not checked; no list is a failure.
  sources=()
  if git ls-files -z -- '*.cpp' '*.hpp' >"$work/sources" 2>/dev/null; then
    mapfile -d '' -t sources <"$work/sources"
  fi
  if [ ${#sources[@]} -eq 0 ]; then
    echo "clang-format: no C++ files listed by git (not a git checkout?)" >&2
    note failed format "no C++ files listed by git"
  else
    stage format clang-format --dry-run --Werror "${sources[@]}"
  fi
fi

if wanted tidy; then
  echo "== clang-tidy on the engine and the windows"
  # ui/.clang-tidy leaves out what misreads Qt's ownership; moc's files are in the build tree.
  engine_sources=(engine/src/*.cpp)
  ui_sources=(ui/*.cpp ui/x11/*.cpp)
  if [ "$ci_configured" != yes ]; then
    note failed tidy "not run: needs the ci preset configured"
  elif [ ! -e "${engine_sources[0]}" ] || [ ! -e "${ui_sources[0]}" ]; then
    note failed tidy "no engine or window sources"
  else
    # One file per run, as many at once as the build runs jobs; any finding fails the stage.
    tidy_all() {
      printf '%s\0' "${engine_sources[@]}" "${ui_sources[@]}" |
        xargs -0 -n 1 -P "$jobs" clang-tidy --quiet --warnings-as-errors='*' -p build/ci
    }
    stage tidy tidy_all
  fi
fi

if wanted fuzz; then
  echo "== fuzzing the engine"
  stage fuzz ./tests/fuzz/run-fuzz.sh "${QUORVANE_FUZZ_SECONDS:-60}"
fi

echo "== summary"
summary=$(/usr/bin/python3 tools/test-summary.py "$record")
status=$?
printf '%s\n' "$summary"
# The closing line is there even if the summary could not be made.
if [[ "${summary##*$'\n'}" != "tests: "* ]]; then
  echo "tests: 0 passed, 1 failed"
  status=1
fi
exit "$status"
