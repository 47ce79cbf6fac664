#!/usr/bin/env bash
# Installs what the board build needs on top of the everyday set-up: Debian's cross compiler, the arm64
# Qt beside the host one (it reuses the host's moc, uic and rcc), and the user-mode emulator that runs
# the aarch64 tests. Quick when all is there.
set -euo pipefail

scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
bash "$scripts/setup.sh"

dpkg --print-foreign-architectures | grep -qx arm64 || dpkg --add-architecture arm64
bash "$scripts/install-packages.sh" \
    g++-aarch64-linux-gnu \
    qt6-base-dev:arm64 libgl-dev:arm64 libsystemd-dev:arm64 \
    qemu-user-static
