#!/usr/bin/env bash
# Shared helpers for the emulated board machine. Sourced, never run.
#
# Everything large (the cached root, kernel, initrd, disk images, console
# logs) lives outside the repository so nothing generated can be committed.

BOARD_SCRIPTS_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
BOARD_REPO_DIR="$(cd "$BOARD_SCRIPTS_DIR/../.." && pwd)"
BOARD_CACHE_DIR="${BOARD_CACHE_DIR:-/var/cache/update_check-board}"
BOARD_WORK_DIR="${BOARD_WORK_DIR:-/var/tmp/update_check-board}"

board_log() { printf '[board %(%H:%M:%S)T] %s\n' -1 "$*" >&2; }
board_die() { board_log "ERROR: $*"; exit 1; }

# The cache key is the hash of the root's recipe: build-rootfs.sh holds the
# package list, the hooks and the suite, and nothing else shapes the root.
# A run can pin the key (BOARD_ROOT_KEY) so that editing the builder while
# it runs does not pull the root from under its later boots.
board_root_key() {
    if [[ -n "${BOARD_ROOT_KEY:-}" ]]; then echo "$BOARD_ROOT_KEY"; return; fi
    sha256sum "$BOARD_SCRIPTS_DIR/build-rootfs.sh" | cut -c1-16
}

board_root_tarball() { echo "$BOARD_CACHE_DIR/rootfs-$(board_root_key).tar.zst"; }
board_root_kernel()  { echo "$BOARD_CACHE_DIR/vmlinuz-$(board_root_key)"; }
board_root_initrd()  { echo "$BOARD_CACHE_DIR/initrd-$(board_root_key)"; }

board_root_is_cached() {
    [[ -s "$(board_root_tarball)" && -s "$(board_root_kernel)" && -s "$(board_root_initrd)" ]]
}

# --- binfmt handling --------------------------------------------------------
# Building an arm64 root on an x86 host runs arm64 maintainer scripts, which
# needs the kernel to hand arm64 ELF files to qemu-user. We only undo what we
# set up ourselves, so a host that already had binfmt configured keeps it.
BOARD_BINFMT_MOUNTED_BY_US=0
BOARD_BINFMT_REGISTERED_BY_US=0

board_binfmt_enable() {
    local conf=/usr/lib/binfmt.d/qemu-aarch64.conf
    [[ -r "$conf" ]] || board_die "$conf missing: run scripts/board/setup-host.sh"
    if [[ ! -e /proc/sys/fs/binfmt_misc/register ]]; then
        mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
        BOARD_BINFMT_MOUNTED_BY_US=1
    fi
    if [[ ! -e /proc/sys/fs/binfmt_misc/qemu-aarch64 ]]; then
        # The conf file holds exactly the register line; comments are skipped.
        grep -v '^#' "$conf" | grep . > /proc/sys/fs/binfmt_misc/register
        BOARD_BINFMT_REGISTERED_BY_US=1
    fi
}

board_binfmt_disable() {
    if (( BOARD_BINFMT_REGISTERED_BY_US )) && [[ -e /proc/sys/fs/binfmt_misc/qemu-aarch64 ]]; then
        echo -1 > /proc/sys/fs/binfmt_misc/qemu-aarch64 || true
    fi
    if (( BOARD_BINFMT_MOUNTED_BY_US )); then
        umount /proc/sys/fs/binfmt_misc || true
    fi
    BOARD_BINFMT_REGISTERED_BY_US=0
    BOARD_BINFMT_MOUNTED_BY_US=0
}

# --- reading and writing a board image while qemu is not running ----------
# debugfs works on the raw ext4 image directly, so nothing is mounted and the
# host never runs the board's programs.

# Prints a file's content; fails when the path does not exist.
board_image_cat() {
    local image="$1" path="$2"
    board_image_exists "$image" "$path" || return 1
    debugfs -R "cat \"$path\"" "$image" 2>/dev/null
}

# Prints a text file with NUL bytes dropped: after a power cut, ext4 can keep
# a grown file size whose newest block never reached the disk, which reads
# back as zeros. That is how the board itself would read the file.
board_image_text() {
    board_image_cat "$1" "$2" | tr -d '\000'
}

# True when the path exists in the image (any file type, links not followed).
board_image_exists() {
    local image="$1" path="$2"
    debugfs -R "stat \"$path\"" "$image" 2>&1 | grep -q '^Inode:'
}

# Prints the file type word debugfs reports: regular, symlink, directory...
board_image_type() {
    debugfs -R "stat \"$2\"" "$1" 2>/dev/null | sed -n 's/^Inode: [0-9]*  *Type: \([a-z]*\).*/\1/p'
}

# Prints a symbolic link's target; fails when the path is not a link.
board_image_readlink() {
    local image="$1" path="$2" out
    [[ "$(board_image_type "$image" "$path")" == symlink ]] || return 1
    out="$(debugfs -R "stat \"$path\"" "$image" 2>/dev/null)"
    if grep -q 'Fast link dest:' <<<"$out"; then
        sed -n 's/^Fast link dest: "\(.*\)"$/\1/p' <<<"$out"
    else
        # Long targets live in a data block, which 'cat' prints.
        debugfs -R "cat \"$path\"" "$image" 2>/dev/null
        echo
    fi
}

# Prints "uid gid" of a path.
board_image_owner() {
    debugfs -R "stat \"$2\"" "$1" 2>/dev/null | sed -n 's/^User: *\([0-9]*\) *Group: *\([0-9]*\).*/\1 \2/p'
}

# Replays the file system's journal, as the board's next mount would. Right after a power cut the image's
# metadata may not be readable yet (debugfs refuses bitmaps whose checksums only the journal makes right),
# and a write made before the replay would be overwritten by it.
board_image_recover_journal() {
    local image="$1"
    board_image_needs_recovery "$image" || return 0
    e2fsck -E journal_only -p "$image" >/dev/null 2>&1 || true
    ! board_image_needs_recovery "$image" || board_die "could not replay the journal of $image"
}

board_image_needs_recovery() {
    dumpe2fs -h "$1" 2>/dev/null | grep -q '^Filesystem features:.*needs_recovery'
}

# Copies a host file into the image, replacing what was there.
board_image_put() {
    local image="$1" src="$2" dest="$3" uid="$4" gid="$5" mode="$6"
    local dir base
    board_image_recover_journal "$image"
    dir="$(dirname "$dest")" base="$(basename "$dest")"
    debugfs -w -f - "$image" >/dev/null 2>&1 <<CMDS
cd "$dir"
rm "$base"
write "$src" "$base"
sif "$base" uid $uid
sif "$base" gid $gid
sif "$base" mode 0100$mode
CMDS
    board_image_exists "$image" "$dest" || board_die "could not write $dest into $image"
}

# Gives a file or folder a new name in the same folder. debugfs has no
# rename: a second entry is linked to the inode and the old one unlinked,
# neither touching the link count, so the file system stays consistent.
# A folder keeps its parent, so its ".." entry stays right.
board_image_rename() {
    local image="$1" from="$2" to="$3"
    [[ "$(dirname "$from")" == "$(dirname "$to")" ]] || board_die "rename of $from to $to leaves its folder"
    board_image_recover_journal "$image"
    board_image_exists "$image" "$from" || board_die "$from not in $image"
    ! board_image_exists "$image" "$to" || board_die "$to already in $image"
    debugfs -w -f - "$image" >/dev/null 2>&1 <<CMDS
ln "$from" "$to"
unlink "$from"
CMDS
    if ! board_image_exists "$image" "$to" || board_image_exists "$image" "$from"; then
        board_die "could not rename $from to $to in $image"
    fi
}

# Removes a file from the image if present.
board_image_rm() {
    board_image_recover_journal "$1"
    debugfs -w -R "rm \"$2\"" "$1" >/dev/null 2>&1 || true
    ! board_image_exists "$1" "$2" || board_die "could not remove $2 from $1"
}

# Prints "<status> <version>" of a package as the board's dpkg database has
# it, using the host's dpkg-query on a copy of that database.
board_image_pkg_state() {
    local image="$1" pkg="$2" admin
    admin="$(mktemp -d)"
    mkdir -p "$admin/updates" "$admin/info"
    board_image_cat "$image" /var/lib/dpkg/status > "$admin/status"
    dpkg-query --admindir="$admin" -W -f='${db:Status-Abbrev}${Version}\n' "$pkg" 2>/dev/null || echo "not-known"
    rm -rf "$admin"
}
