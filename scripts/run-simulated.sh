#!/usr/bin/env bash
# Shows the tool at work on the simulated device: a sample update from version 1.1.1 (scripts/sample-payload)
# with the fake sudo in front, so nothing reaches this machine. The dialog appears on your display when
# there is one, otherwise on a virtual one; either way a screenshot is saved and the commands the tool ran
# are printed.
#   RUN_ARGS="-r 1" bash scripts/run-simulated.sh   passes the switch (the tool then reboots the fake board)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$repo/build}
read -r -a run_args <<<"${RUN_ARGS:-}"

bash "$repo/scripts/setup.sh"
[[ -f $build/build.ninja ]] || cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --parallel --target update_check fake_sudo

device=$(mktemp -d "${TMPDIR:-/tmp}/update-check-run.XXXXXX")
mkdir -p "$device/app" "$device/pellavo"
cp -R "$repo/scripts/sample-payload/app/." "$device/app/"
cp -R "$repo/scripts/sample-payload/pellavo/." "$device/pellavo/"
cp "$build/src/update_check" "$device/app/"
screenshot=$device/screenshot.png

xvfb_pid='' tool_pid=''
cleanup() {
    # Only the processes started here are ended, each by its id.
    local pid
    for pid in $tool_pid $xvfb_pid; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
}
trap cleanup EXIT

if [[ -n ${DISPLAY:-} ]] && xwininfo -root -display "$DISPLAY" >/dev/null 2>&1; then
    display=$DISPLAY
    on_user_display=1
    # The sandbox gives the tool a home of its own, so the display's cookie is named explicitly.
    [[ -z ${XAUTHORITY:-} && -r $HOME/.Xauthority ]] && export XAUTHORITY=$HOME/.Xauthority
else
    on_user_display=0
    exec {display_fd}<> <(:)
    Xvfb -displayfd "$display_fd" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>"$device/xvfb.log" &
    xvfb_pid=$!
    read -r -t 15 number <&"$display_fd" || { echo "Xvfb did not start: $(cat "$device/xvfb.log")" >&2; exit 1; }
    display=:$number
fi

unset FAKE_SUDO_LOG FAKE_SUDO_RULES
DISPLAY=$display QT_QPA_PLATFORM=xcb bash "$repo/tests/kit/sandbox" --root "$device" \
    --fake-sudo "$build/tests/fake/sudo" -- "$device/app/update_check" "${run_args[@]}" \
    >"$device/tool.log" 2>&1 &
tool_pid=$!

# The run is over when the tool has marked the result file as handled, or has ended (a reboot).
for ((i = 0; i < 600; i++)); do
    grep -q '"OTADownloaded": false' "$device/pellavo/OTAMessage.result" && break
    kill -0 "$tool_pid" 2>/dev/null || break
    sleep 0.1
done
sleep 1

window=$(xwininfo -display "$display" -name "Tarvell Processor" 2>/dev/null | sed -n 's/^xwininfo: Window id: \(0x[0-9a-f]*\).*/\1/p')
if [[ -n $window ]]; then
    import -display "$display" -window "$window" "$screenshot"
    echo "Screenshot of the dialog: $screenshot"
else
    import -display "$display" -window root "$screenshot"
    echo "The dialog was no longer on the screen (the tool had ended); screenshot of the screen: $screenshot"
fi

echo
echo "Commands the tool ran on the simulated device (through the fake sudo):"
sed -e 's/^\["//' -e 's/"\]$//' -e 's/","/ /g' -e 's/^/  sudo /' "$device/sudo.log" 2>/dev/null || echo "  (none)"
echo
echo "Result file afterwards: $(tr -d '\n ' <"$device/pellavo/OTAMessage.result")"
echo "Debug output of the tool: $device/tool.log"

if ((on_user_display)) && [[ -t 0 ]] && kill -0 "$tool_pid" 2>/dev/null; then
    read -r -p "Press Enter to close the dialog. "
fi
