#!/usr/bin/env bash
# Prints the process runner's figures against its target. Runs on the simulated device, like the tests.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}

cmake --build "$build" --target bench_processrunner fake_sudo
QT_QPA_PLATFORM=offscreen bash "$root/tests/kit/sandbox" --root auto --fake-sudo "$build/libexec/update_check/sudo" -- \
    "$build/tests/bench_processrunner"
