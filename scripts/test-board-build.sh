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
# The user-mode emulator itself hangs now and then in a blocking call of a test program (seen once in about
# fifty runs of a power-cut share, from its one thread); the test's watchdog ends it within minutes,
# and a second run tells such a hang from a test that fails.
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --repeat until-pass:2
