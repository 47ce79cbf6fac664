#!/usr/bin/env bash
# Runs the board scenarios with the shell model of update_check instead of
# the real aarch64 build. This exercises the runner and shows what the
# board does with the tool's command lines; it is not a test of the tool.
#
# What the board showed with the model: the 1.0.7 scenario converges; in the
# other two, "apt-get -y install" and the Lib section's "cp"/"ln" runs fail
# with "Permission denied" because they run without sudo as the desktop
# user, so the packages, libraries and links are missing and those
# scenarios fail.
# With --root-runs those runs go under sudo, which shows the remaining
# checks (offline repository, library copies, links) pass when they can.
# Usage: run-model.sh [--root-runs]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
model="$(mktemp "${TMPDIR:-/tmp}/update_check-model.XXXXXX")"
trap 'rm -f "$model"' EXIT
bash "$here/build-model.sh" "$@" "$model"
bash "$here/../run-board-tests.sh" "$model"
