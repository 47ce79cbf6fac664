#!/usr/bin/env bash
# Shows what the board does with the tool's kernel purge line when the
# installed kernel package asks a debconf question on removal, as kernel
# packages do before removing a kernel in use. The purge line runs exactly
# as the tool runs it: through the shell, under sudo, as the desktop user,
# from the boot service (no terminal, DEBIAN_FRONTEND unset).
#
# This is a probe, not a test: it prints what happened and decides nothing.
# Usage: probe-purge-question.sh
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

work="$(mktemp -d "${TMPDIR:-/tmp}/board-probe.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# Version 1 of the kernel stand-in, asking before its removal. The default
# answer aborts the removal, so a purge that "goes through" unanswered still
# shows which answer the board gave.
pkg="$work/pkg"
mkdir -p "$pkg/DEBIAN" "$pkg/usr/share/board-dummy"
echo "linux-image-legacy-rockchip-rk3588 1" > "$pkg/usr/share/board-dummy/linux-image-legacy-rockchip-rk3588"
cat > "$pkg/DEBIAN/control" <<'CONTROL'
Package: linux-image-legacy-rockchip-rk3588
Version: 1
Architecture: all
Maintainer: Board test machine <board@localhost>
Depends: debconf
Description: stand-in kernel package that asks before removal
CONTROL
cat > "$pkg/DEBIAN/templates" <<'TEMPLATES'
Template: linux-image-legacy-rockchip-rk3588/abort-removal
Type: boolean
Default: true
Description: Abort removal of the kernel package?
 The kernel in this package may be the one the board is running.
TEMPLATES
cat > "$pkg/DEBIAN/prerm" <<'PRERM'
#!/bin/sh
set -e
. /usr/share/debconf/confmodule
db_fset linux-image-legacy-rockchip-rk3588/abort-removal seen false
db_input critical linux-image-legacy-rockchip-rk3588/abort-removal || true
db_go || true
db_get linux-image-legacy-rockchip-rk3588/abort-removal
echo "BOARD-MARK prerm-answer=$RET frontend=${DEBIAN_FRONTEND:-unset}" > /dev/console
echo "prerm-answer=$RET frontend=${DEBIAN_FRONTEND:-unset}" >> /var/log/board/probe.log
[ "$RET" = true ] && exit 1
exit 0
PRERM
chmod 0755 "$pkg/DEBIAN/prerm"
dpkg-deb --root-owner-group --build "$pkg" "$work/old-kernel.deb" >/dev/null

cat > "$work/stand-in" <<'PROG'
#!/bin/bash
log=/var/log/board/probe.log
start=$(cut -d' ' -f1 /proc/uptime)
timeout 150 sh -c "sudo apt purge -y linux-image-legacy-rockchip-rk3588" >> "$log" 2>&1
echo "purge-exit=$? uptime-at-start=$start uptime-at-end=$(cut -d' ' -f1 /proc/uptime)" >> "$log"
sudo sync
PROG

bash "$BOARD_SCRIPTS_DIR/make-image.sh" --tool "$work/stand-in" --out "$work/board.img" --old-kernel-deb "$work/old-kernel.deb"
outcome="$(bash "$BOARD_SCRIPTS_DIR/boot.sh" "$work/board.img" "$work/console.log" --timeout 300)"
echo "boot outcome: $outcome"
echo "--- what the purge printed (board's /var/log/board/probe.log)"
board_image_text "$work/board.img" /var/log/board/probe.log | grep -v 'Reading database'
echo "--- package state after the purge: $(board_image_pkg_state "$work/board.img" linux-image-legacy-rockchip-rk3588)"
