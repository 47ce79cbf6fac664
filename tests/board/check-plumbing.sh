#!/usr/bin/env bash
# Checks the board machine itself, without the real tool: a small stand-in
# program takes the tool's place in the boot service and exercises what the
# tool relies on (service user, environment, passwordless sudo without
# warnings, a forced reboot, starting the camera application, power-off),
# and every result is read back from the disk image.
#
# This is not a scenario of the tool: it only proves the machine is sound.
# Usage: check-plumbing.sh
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/board/lib.sh"

work="$(mktemp -d "${TMPDIR:-/tmp}/board-plumbing.XXXXXX")"
trap 'rm -rf "$work"' EXIT
passed=0 failed=0
check() {
    local name="$1"; shift
    if "$@"; then passed=$((passed + 1)); echo "ok   - $name"
    else failed=$((failed + 1)); echo "FAIL - $name"; fi
}
equals() { [[ "$1" == "$2" ]] || { echo "     expected [$2], got [$1]"; return 1; }; }
contains() { grep -qF -- "$2" <<<"$1" || { echo "     [$1] lacks [$2]"; return 1; }; }

cat > "$work/stand-in" <<'PROG'
#!/bin/bash
# First boot: mark and force a reboot. Second boot: start the camera
# application as the tool does and end.
state=/usr/local/Pellavo/stand-in-state
log=/var/log/board/stand-in.log
echo "user=$(id -un) qpa=$QT_QPA_PLATFORM args=$* sudo-output=[$(sudo true 2>&1)]" >> "$log"
if [ ! -e "$state" ]; then
    echo first-boot > "$state"
    echo stand-in-was-here | sudo tee /var/lib/board/written-as-root >/dev/null
    sudo sync
    sudo reboot -nf
    exit 1
fi
echo second-boot >> "$state"
sudo /opt/tarvell/Tarvex -r 1 &
sudo sync
exit 0
PROG

image="$work/board.img"
bash "$BOARD_SCRIPTS_DIR/make-image.sh" --tool "$work/stand-in" --out "$image"

outcome1="$(bash "$BOARD_SCRIPTS_DIR/boot.sh" "$image" "$work/console-1.log" --timeout 240)"
check "first boot ends in the stand-in's forced reboot" equals "$outcome1" reboot
check "stand-in ran as camera with offscreen Qt, the arguments and a silent sudo" \
    equals "$(board_image_cat "$image" /var/log/board/stand-in.log)" \
    "user=camera qpa=offscreen args=-r 1 sudo-output=[]"
check "file written through sudo is on disk after the reboot" \
    equals "$(board_image_cat "$image" /var/lib/board/written-as-root)" stand-in-was-here
check "that file is owned by root" equals "$(board_image_owner "$image" /var/lib/board/written-as-root)" "0 0"
check "sudo log keeps each command on one line" contains "$(board_image_cat "$image" /var/log/board/sudo.log)" "COMMAND=/usr/bin/tee /var/lib/board/written-as-root"
check "dummy module was loaded at boot" contains "$(board_image_cat "$image" /var/log/board/events.log)" "module-dummy-loaded-at-start 1"
check "no camera application yet" bash -c '! grep -q . <<<"$1"' _ "$(board_image_cat "$image" /var/log/board/tarvex-started.log 2>/dev/null || true)"

outcome2="$(bash "$BOARD_SCRIPTS_DIR/boot.sh" "$image" "$work/console-2.log" --timeout 240)"
check "second boot ends in a power-off after the program ended" equals "$outcome2" poweroff
check "stand-in saw its own state from the first boot" \
    equals "$(board_image_cat "$image" /usr/local/Pellavo/stand-in-state)" $'first-boot\nsecond-boot'
check "camera application started as root with -r 1" \
    contains "$(board_image_cat "$image" /var/log/board/tarvex-started.log)" "uid=0 args=-r 1"
check "service end recorded as a clean exit" \
    contains "$(board_image_cat "$image" /var/log/board/tool-exit.log)" "result=success code=exited status=0"
check "two boots recorded" equals "$(board_image_cat "$image" /var/log/board/events.log | grep -c ' boot ')" 2
check "old kernel package version 1 installed" \
    equals "$(board_image_pkg_state "$image" linux-image-legacy-rockchip-rk3588)" "ii 1"
check "offline repository indexed by apt" \
    bash -c 'grep -q "^Package: avahi-utils" <<<"$1"' _ "$(board_image_cat "$image" /var/lib/apt/lists/_srv_board-repo_._Packages)"
check "tarvell.desktop present in autostart" board_image_exists "$image" /etc/xdg/autostart/tarvell.desktop

echo "plumbing: $passed passed, $failed failed"
(( failed == 0 ))
