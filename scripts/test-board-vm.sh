#!/usr/bin/env bash
# Runs the aarch64 build of the tool on the emulated arm64 board: real sudo, dpkg, apt, kmod and reboots,
# checked from the board's disk afterwards. Builds the tool for the board first.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BOARD_BUILD_DIR:-$root/build-board}

bash "$root/scripts/board/setup-host.sh"
# Built every time (quick when it is up to date), so that the boards never run a tool older than the sources.
if [[ ! -f $build/build.ninja ]]; then
    bash "$root/scripts/setup-board-build.sh"
    (cd "$root" && cmake --preset board -B "$build" -DBUILD_TESTING=OFF)
fi
cmake --build "$build" --parallel --target update_check
bash "$root/tests/board/run-board-tests.sh" "$build/src/update_check"
