#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build and test the tool. Quick when all is there.
set -euo pipefail

bash "$(dirname "${BASH_SOURCE[0]}")/install-packages.sh" \
    build-essential cmake ninja-build pkg-config \
    qt6-base-dev qt6-base-dev-tools libgl-dev \
    xvfb xauth desktop-file-utils \
    qt6-l10n-tools libsystemd-dev \
    x11-utils imagemagick fonts-dejavu-core fonts-wqy-microhei jq \
    man-db mandoc bash-completion lintian
