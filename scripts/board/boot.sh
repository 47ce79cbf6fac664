#!/usr/bin/env bash
# Boots a board image once under qemu-system-aarch64 and reports how the
# boot ended, as one word on stdout:
#   reboot    the guest asked for a reboot (qemu exits because of -no-reboot)
#   poweroff  the guest powered off
#   killed    the host cut the power when the console showed --cut-on text
#   timeout   the boot exceeded --timeout and was killed
#   crashed   qemu ended without either console line
# The image must not be touched while qemu runs; when this returns, it is
# safe to read.
#
# Usage: boot.sh IMAGE CONSOLE_LOG [--timeout SECONDS] [--cut-on TEXT]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

image="$1" console="$2"; shift 2
limit=300 cut_on=""
while (( $# )); do
    case "$1" in
        --timeout) limit="$2"; shift 2 ;;
        --cut-on) cut_on="$2"; shift 2 ;;
        *) board_die "unknown argument $1" ;;
    esac
done
board_root_is_cached || board_die "no cached root: run scripts/board/build-rootfs.sh"

: > "$console"
started=$SECONDS
# -no-reboot turns the guest's reboot into a qemu exit, so the host gets the
# disk between boots. 'timeout -s KILL' bounds the boot even if the guest
# hangs; a kill loses unflushed guest writes, exactly like a power cut.
timeout -s KILL "$limit" qemu-system-aarch64 \
    -M virt -cpu max,pauth-impdef=on -m 1024 -smp "${BOARD_VCPUS:-2}" \
    -display none -monitor none -serial "file:$console" -nic none \
    -no-reboot \
    -kernel "$(board_root_kernel)" -initrd "$(board_root_initrd)" \
    -append "console=ttyAMA0 root=/dev/vda rw" \
    -drive "file=$image,format=raw,if=virtio" </dev/null &
qemu_pid=$!

cut=0
if [[ -n "$cut_on" ]]; then
    while kill -0 "$qemu_pid" 2>/dev/null; do
        if grep -qF -- "$cut_on" "$console"; then
            # $qemu_pid is the timeout wrapper; the machine is its child.
            for child in $(pgrep -P "$qemu_pid"); do kill -KILL "$child" 2>/dev/null || true; done
            cut=1
            break
        fi
        sleep 0.2
    done
fi
status=0
# Quiet the shell's "Killed" notice: a cut is reported as an outcome.
{ wait "$qemu_pid"; } 2>/dev/null || status=$?
elapsed=$((SECONDS - started))

if (( cut )); then
    outcome=killed
elif (( status == 137 )); then
    outcome=timeout
elif grep -q 'reboot: Restarting system' "$console"; then
    outcome=reboot
elif grep -q 'reboot: Power down' "$console"; then
    outcome=poweroff
else
    outcome=crashed
fi
board_log "boot of $(basename "$image") ended: $outcome after ${elapsed}s (qemu status $status)"
echo "$outcome"
