#!/usr/bin/env bash
# Sets the machine up for running, builds the optimised program alone and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/setup.sh run
cmake --preset program >/dev/null
cmake --build --preset program --target quorvane-calculator
exec ./build/program/ui/quorvane-calculator
