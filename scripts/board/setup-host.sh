#!/usr/bin/env bash
# Installs the host tools the board machine needs. Safe to run repeatedly:
# when every package is already installed it changes nothing.
set -euo pipefail

packages=(
    qemu-system-arm      # qemu-system-aarch64, the board machine itself
    qemu-user-static     # runs arm64 maintainer scripts while the root is built
    arch-test            # mmdebstrap refuses foreign architectures without it
    mmdebstrap           # builds the root from Debian's packages
    e2fsprogs            # mkfs.ext4 -d and debugfs: make and read the disk image
    e2tools              # e2cp, for copying single files out of the image
    dpkg-dev             # dpkg-scanpackages for the board's offline apt repository
    zstd                 # the cached root is a .tar.zst
    python3              # parses the board's JSON state files read back from the image
    coreutils util-linux # timeout, mount
)

bash "$(dirname "${BASH_SOURCE[0]}")/../install-packages.sh" "${packages[@]}"
