#!/usr/bin/env bash
# Shows what the sample update (built into build/sample-payload/app: a board updated from 1.1.1 whose
# configuration calls for the Kernel, Apt_Get, Driver and Lib sections) does to a board. The preview runs
# the real tool on the simulated device, with the fake sudo in front so that nothing reaches this machine,
# restarts it after each reboot the way the board would, and prints its findings and verdict. Arguments go
# to the preview; without --from or --result the sample's result file is used. For example:
#   bash scripts/run-simulated.sh --verbose
#   bash scripts/run-simulated.sh --from 1.0.7 --json
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$repo/build}

bash "$repo/scripts/setup.sh"
[[ -f $build/build.ninja ]] || cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --parallel 4 --target update_check_preview sample_payload

start_from=(--result "$repo/scripts/sample-payload/pellavo/OTAMessage.result")
for argument in "$@"; do
    case $argument in
    --from | --from=* | --result | --result=*) start_from=() ;;
    esac
done
exec "$build/bin/update_check-preview" --app "$build/sample-payload/app" "${start_from[@]}" "$@"
