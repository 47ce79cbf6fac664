#!/usr/bin/env bash
# Shows what the sample update (built into build/sample-payload/app: a board updated from 1.1.1 whose
# configuration calls for the Kernel, Apt_Get, Driver and Lib sections) does to a board. The preview runs
# the real tool on the simulated device, with the fake sudo in front so that nothing reaches this machine,
# restarts it after each reboot the way the board would, and prints its findings and verdict. Arguments go
# to the preview; without --from or --result the sample's result file is used. For example:
#   bash scripts/run-simulated.sh --verbose
#   bash scripts/run-simulated.sh --from 1.0.7 --json
#
# With --window each start's dialog is shown as on the board (the preview's --window): on your display
# when DISPLAY names one that answers, otherwise on a virtual screen (Xvfb), of which a screenshot is
# saved about every second while the update runs, their paths printed at the end.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$repo/build}

window=
for argument in "$@"; do
    [[ $argument == --window ]] && window=yes
done

display_answers()
{
    [[ -n ${DISPLAY:-} ]] && xdpyinfo -display "$DISPLAY" >/dev/null 2>&1
}

if [[ -n $window && -z ${RUN_SIMULATED_SCREENSHOTS:-} ]] && ! display_answers; then
    bash "$repo/scripts/setup.sh"
    # The whole run again on a virtual screen of its own; its screenshots go to a folder that is kept.
    shots=$(mktemp -d "${TMPDIR:-/tmp}/run-simulated-window.XXXXXX")
    echo "No display answers${DISPLAY:+ at $DISPLAY}: the window is shown on a virtual screen (Xvfb)," \
        "with a screenshot about every second in $shots"
    RUN_SIMULATED_SCREENSHOTS=$shots exec xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24" \
        bash "${BASH_SOURCE[0]}" "$@"
fi

if [[ -z ${RUN_SIMULATED_SCREENSHOTS:-} ]]; then
    bash "$repo/scripts/setup.sh"
fi
[[ -f $build/build.ninja ]] || cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --parallel 4 --target update_check_preview sample_payload

start_from=(--result "$repo/scripts/sample-payload/pellavo/OTAMessage.result")
for argument in "$@"; do
    case $argument in
    --from | --from=* | --result | --result=*) start_from=() ;;
    esac
done
preview=("$build/bin/update_check-preview" --app "$build/sample-payload/app" "${start_from[@]}" "$@")
if [[ -z ${RUN_SIMULATED_SCREENSHOTS:-} ]]; then
    exec "${preview[@]}"
fi

# The virtual screen's screenshots, taken by ImageMagick's import (the one of the distribution: a
# program of that name elsewhere on the PATH may be another).
shots=$RUN_SIMULATED_SCREENSHOTS
take_screenshots()
{
    local number=1
    while :; do
        /usr/bin/import -display "$DISPLAY" -window root "$(printf '%s/screen-%03d.png' "$shots" "$number")" \
            2>/dev/null && number=$((number + 1))
        sleep 1
    done
}
take_screenshots &
screenshooter=$!
status=0
"${preview[@]}" || status=$?
kill "$screenshooter"
wait "$screenshooter" 2>/dev/null || true
echo
echo "Screenshots of the virtual screen, about one a second:"
ls -1 "$shots"/screen-*.png 2>/dev/null || echo "  (none taken)"
exit "$status"
