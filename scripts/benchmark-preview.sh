#!/usr/bin/env bash
# Prints how long the preview takes on 2 cores, against its targets: the sample update well under 10 s, a
# payload of 500 libraries under 30 s. The preview runs the tool on the simulated device only.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}

cmake --build "$build" --parallel 4 --target update_check_preview sample_payload
work=$(mktemp -d "${TMPDIR:-/tmp}/preview-benchmark.XXXXXX")
trap 'rm -rf "$work"' EXIT

cp -a "$build/sample-payload/app" "$work/many-libraries"
for ((i = 1; i <= 496; i++)); do
    printf 'library %d\n' "$i" >"$work/many-libraries/Lib/libextra$i.so.0"
done

measure() {
    local name=$1 target=$2 payload=$3 start end
    start=$(date +%s%N)
    taskset -c 0,1 "$build/bin/update_check-preview" --app "$payload" --from 1.1.1 >"$work/report.txt" ||
        { cat "$work/report.txt"; exit 1; }
    end=$(date +%s%N)
    printf '%-36s %6.2f s   (target: under %s s; %s)\n' "$name" "$(((end - start) / 1000000))e-3" "$target" \
        "$(grep '^Verdict' "$work/report.txt")"
}

echo "Preview on 2 cores (taskset -c 0,1):"
measure "sample update" 10 "$build/sample-payload/app"
measure "500 libraries" 30 "$work/many-libraries"
