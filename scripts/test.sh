#!/usr/bin/env bash
# Sets the machine up, builds the tool and its tests, and runs every test.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}

bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --parallel
# The native tests spend most of their time waiting (for a command's time limit, for the simulated device's
# files, for a window), so twice as many run as there are cores to keep the cores busy.
ctest --test-dir "$build" --output-on-failure --parallel "$(($(nproc) * 2))"
# The benchmarks print figures and fail no build; a time limit keeps a stuck one from holding the run.
timeout 900 bash "$root/scripts/benchmark.sh" || echo "benchmark.sh did not finish (status $?); it fails no build"
timeout 300 bash "$root/scripts/benchmark-preview.sh" ||
    echo "benchmark-preview.sh did not finish (status $?); it fails no build"
