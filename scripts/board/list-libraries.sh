#!/usr/bin/env bash
# Writes the list of the libraries the reference board's dynamic linker finds (the emulated board's root,
# built by build-rootfs.sh or taken from its cache), one file name a line, to standard output. The
# preview's default list, tools/preview/board-libraries.txt, is made with:
#
#     bash scripts/board/list-libraries.sh > tools/preview/board-libraries.txt
#
# A release engineer whose boards hold other libraries lists a board the same way (on the board:
# `ls /usr/lib/aarch64-linux-gnu /usr/lib`) and gives the file to the preview with --board-libraries.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

board_root_is_cached || bash "$(dirname "${BASH_SOURCE[0]}")/build-rootfs.sh" >/dev/null

echo "# The libraries of the reference board: the emulated board's root (Debian 12 arm64, minbase with"
echo "# sudo, systemd, the kernel and the Qt 6 libraries), root key $(board_root_key)."
echo "# Made by scripts/board/list-libraries.sh; one file name a line, as the dynamic linker finds them in"
echo "# /usr/lib/aarch64-linux-gnu, /usr/lib and /usr/local/lib (/lib is a link to /usr/lib)."
# The folders the dynamic linker searches by default and by Debian's ld.so.conf.d, files and links alike.
tar --zstd -tf "$(board_root_tarball)" |
    sed -nE 's#^\./(usr/lib/aarch64-linux-gnu|usr/lib|usr/local/lib(/aarch64-linux-gnu)?)/([^/]*\.so[^/]*)$#\3#p' |
    LC_ALL=C sort -u
