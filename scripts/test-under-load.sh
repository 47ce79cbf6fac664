#!/usr/bin/env bash
# Runs the test command and the board build's emulated tests from a fresh clone of this repository's HEAD
# while as many busy processes as the machine has cores run beside them, as on a shared CI machine, and
# says how long each took. Not part of CI.
#   scripts/test-under-load.sh [BUSY_PROCESSES]
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
busy=${1:-$(nproc)}
clone=$(mktemp -d "${TMPDIR:-/tmp}/update_check-under-load.XXXXXX")
pids=()

cleanup() {
    ((${#pids[@]})) && kill "${pids[@]}" 2>/dev/null
    wait 2>/dev/null || true
    rm -rf "$clone"
}
trap cleanup EXIT

git clone --quiet "$root" "$clone/repo"
for ((i = 0; i < busy; ++i)); do
    # A shell loop that never sleeps: one process that wants a whole core.
    bash -c 'while :; do :; done' &
    pids+=($!)
done
echo "test-under-load: $busy busy processes beside the tests on $(nproc) cores"

# Runs one stage of CI from the clone and says what it took; any stage that fails fails the whole.
status=0
run_stage() {
    local name=$1 start seconds stage_status=0
    shift
    start=$(date +%s)
    bash "$@" || stage_status=$?
    seconds=$(($(date +%s) - start))
    echo "test-under-load: $name took $((seconds / 60)) min $((seconds % 60)) s with $busy busy processes" \
        "beside it; load average $(cut -d' ' -f1-3 /proc/loadavg); status $stage_status"
    ((stage_status == 0)) || status=$stage_status
}

run_stage "the test command" "$clone/repo/scripts/test.sh"
run_stage "the board build and its emulated tests" "$clone/repo/scripts/test-board-build.sh"
exit "$status"
