#!/usr/bin/env bash
# Sets the machine up, builds the optimised program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target quorvane-calculator
exec ./build/release/ui/quorvane-calculator
