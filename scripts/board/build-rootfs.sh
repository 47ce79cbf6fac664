#!/usr/bin/env bash
# Builds (or finds in the cache) the arm64 Debian 12 root of the board
# machine, with the kernel and initrd copied out next to it so qemu can boot
# the root directly without a boot loader.
#
# Prints the cache key on stdout. Usage: build-rootfs.sh [--force]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

force=0
[[ "${1:-}" == "--force" ]] && force=1

if board_root_is_cached && (( ! force )); then
    board_log "root cached: $(board_root_tarball)"
    board_root_key
    exit 0
fi

command -v mmdebstrap >/dev/null || board_die "mmdebstrap missing: run scripts/board/setup-host.sh"
mkdir -p "$BOARD_CACHE_DIR"
staging="$(mktemp -d "$BOARD_CACHE_DIR/staging.XXXXXX")"

cleanup() {
    board_binfmt_disable
    rm -rf "$staging"
}
trap cleanup EXIT
# Turn a signal into a normal exit so the EXIT trap undoes binfmt.
trap 'exit 130' INT TERM HUP
board_binfmt_enable

# The board's root: Debian's systemd boot, sudo and module tools, the kernel,
# and the Qt 6 libraries the tool links against (libqt6gui6 carries the
# offscreen platform plugin the boot service uses; fonts keep Qt quiet).
root_packages=(
    sudo systemd-sysv udev kmod e2fsprogs
    linux-image-arm64
    libqt6widgets6 libqt6gui6 fonts-dejavu-core
)
packages="$(IFS=,; echo "${root_packages[*]}")"
started=$SECONDS
board_log "building arm64 root ($packages)"

# The setup hook runs before any package is unpacked. The default initramfs
# (MODULES=most) takes over 20 minutes to generate under emulation; a list of
# the few modules needed to mount a virtio ext4 root keeps it to seconds. The
# files go to conf.d and modules.d, which no package owns, so dpkg never asks
# about changed conffiles.
setup_hook='mkdir -p "$1/etc/initramfs-tools/conf.d" "$1/usr/share/initramfs-tools/modules.d"
printf "MODULES=list\nCOMPRESS=gzip\n" > "$1/etc/initramfs-tools/conf.d/board-vm.conf"
printf "virtio_pci\nvirtio_mmio\nvirtio_blk\next4\n" > "$1/usr/share/initramfs-tools/modules.d/board-vm"'

# Copy the kernel and initrd out while the root is still a directory.
customize_hook='cp "$1"/boot/vmlinuz-* "'"$staging"'/vmlinuz" && cp "$1"/boot/initrd.img-* "'"$staging"'/initrd"'

mmdebstrap --mode=root --arch=arm64 --variant=minbase \
    --include="$packages" \
    --dpkgopt='path-exclude=/usr/share/man/*' \
    --dpkgopt='path-exclude=/usr/share/doc/*' \
    --dpkgopt='path-include=/usr/share/doc/*/copyright' \
    --dpkgopt='path-exclude=/usr/share/locale/*' \
    --setup-hook="$setup_hook" \
    --customize-hook="$customize_hook" \
    bookworm "$staging/rootfs.tar.zst"

# Publish atomically so an interrupted build never looks cached.
key="$(board_root_key)"
mv "$staging/vmlinuz" "$BOARD_CACHE_DIR/vmlinuz-$key"
mv "$staging/initrd" "$BOARD_CACHE_DIR/initrd-$key"
mv "$staging/rootfs.tar.zst" "$BOARD_CACHE_DIR/rootfs-$key.tar.zst"
# Roots of older recipes are never used again; keep the cache at one root.
find "$BOARD_CACHE_DIR" -maxdepth 1 -type f \( -name 'rootfs-*.tar.zst' -o -name 'vmlinuz-*' -o -name 'initrd-*' \) \
    ! -name "*-$key*" -delete
board_log "root built in $((SECONDS - started)) s: $BOARD_CACHE_DIR/rootfs-$key.tar.zst"
echo "$key"
