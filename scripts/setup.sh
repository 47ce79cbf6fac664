#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build and test the tool. Quick when all is there.
set -euo pipefail

bash "$(dirname "${BASH_SOURCE[0]}")/install-packages.sh" \
    build-essential cmake ninja-build pkg-config clang-format-14 \
    qt6-base-dev qt6-base-dev-tools libgl-dev \
    xvfb xauth desktop-file-utils \
    qt6-l10n-tools libsystemd-dev \
    x11-utils imagemagick fonts-dejavu-core fonts-wqy-microhei jq \
    man-db mandoc bash-completion lintian \
    dash python3-junitparser

# The SARIF validator the preview's tests read its SARIF output with (the SARIF SDK's multitool), pinned,
# from the npm registry into a folder of its own outside the repository.
sarif_multitool_version=5.7.0
sarif_multitool_dir=${SARIF_MULTITOOL_DIR:-/var/cache/update_check-tools/sarif-multitool-$sarif_multitool_version}
sarif_multitool=$sarif_multitool_dir/node_modules/@microsoft/sarif-multitool-linux/Sarif.Multitool
if [[ ! -x $sarif_multitool ]]; then
    command -v npm >/dev/null || bash "$(dirname "${BASH_SOURCE[0]}")/install-packages.sh" npm
    mkdir -p "$sarif_multitool_dir"
    npm install --prefix "$sarif_multitool_dir" --no-audit --no-fund --no-save \
        "@microsoft/sarif-multitool-linux@$sarif_multitool_version"
    # npm leaves the package's own post-install step (the execute bit) to a configuration of scripts.
    chmod u+x "$sarif_multitool"
fi
