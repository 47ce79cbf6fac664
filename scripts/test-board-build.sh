#!/usr/bin/env bash
# Sets the machine up for the board build, builds the tool and its tests for the board (aarch64) and runs
# every test under the user-mode emulator, on the simulated device like the native suite.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BOARD_BUILD_DIR:-$root/build-board}

bash "$root/scripts/setup-board-build.sh"
cd "$root"
cmake --preset board -B "$build"
cmake --build "$build" --parallel
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)"
