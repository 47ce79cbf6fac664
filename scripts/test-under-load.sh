#!/usr/bin/env bash
# Runs the test command from a fresh clone of this repository's HEAD while as many busy processes as the
# machine has cores run beside it, as on a shared CI machine, and says how long it took. Not part of CI.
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
echo "test-under-load: $busy busy processes beside the test command on $(nproc) cores"

start=$(date +%s)
status=0
bash "$clone/repo/scripts/test.sh" || status=$?
seconds=$(($(date +%s) - start))
echo "test-under-load: the test command took $((seconds / 60)) min $((seconds % 60)) s with $busy busy" \
    "processes beside it; load average $(cut -d' ' -f1-3 /proc/loadavg); status $status"
exit "$status"
