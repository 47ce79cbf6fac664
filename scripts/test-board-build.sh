#!/usr/bin/env bash
# Sets the machine up for the board build, builds the tool and its tests for the board (aarch64) and runs
# every test under the user-mode emulator, on the simulated device like the native suite.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BOARD_BUILD_DIR:-$root/build-board}

bash "$root/scripts/setup-board-build.sh"
cd "$root"
# Testing on by name: a build folder that the board VM stage configured without its tests keeps that in
# its cache otherwise, and the emulated suite would find no test at all.
cmake --preset board -B "$build" -DBUILD_TESTING=ON
cmake --build "$build" --parallel
# No test is run again for failing. Only one that made no progress at all for ten minutes (the user-mode
# emulator's own rare hang, which holds Qt Test's watchdog too; see tests/kit/quiet-limit) runs once more,
# and says so loudly.
QUIET_LIMIT_RETRIES=1 ctest --test-dir "$build" --no-tests=error --output-on-failure --parallel "$(nproc)"
