#!/usr/bin/env bash
# Builds an aarch64 executable that runs the shell model of update_check,
# for exercising the board test runner (which accepts only aarch64 ELF
# files) before the real cross build exists.
# Usage: build-model.sh [--root-runs] OUTPUT
#   --root-runs  run the sequence's apt-get, cp and ln under sudo (variant)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
as_root=""
[[ "${1:-}" == --root-runs ]] && { as_root=sudo; shift; }
out="$1"
command -v aarch64-linux-gnu-gcc >/dev/null || {
    echo "aarch64-linux-gnu-gcc missing: apt-get install gcc-aarch64-linux-gnu" >&2; exit 1; }
src="$(mktemp --suffix=.c)"
trap 'rm -f "$src"' EXIT
{
    # The script is compiled in, so the one executable is all the image needs.
    printf 'static const char model_script[] =\n'
    python3 -c 'import json,sys; [print(json.dumps(l)) for l in open(sys.argv[1]).read().splitlines(True)]' \
        "$here/update_check-model.sh"
    printf ';\n'
    cat <<'C'
#include <libgen.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
/* Runs the model with the executable's own folder as the application
   folder, as the tool finds its payload next to itself. */
int main(int argc, char **argv) {
    char exe[PATH_MAX] = {0};
    if (readlink("/proc/self/exe", exe, sizeof exe - 1) > 0) setenv("MODEL_APP_DIR", dirname(exe), 1);
    setenv("MODEL_AS_ROOT", MODEL_AS_ROOT, 1);
    char **args = calloc((size_t)argc + 4, sizeof *args);
    args[0] = "bash"; args[1] = "-c"; args[2] = (char *)model_script; args[3] = "update_check";
    for (int i = 1; i < argc; ++i) args[i + 3] = argv[i];
    execv("/bin/bash", args);
    return 127;
}
C
} > "$src"
aarch64-linux-gnu-gcc -O2 -static -DMODEL_AS_ROOT="\"$as_root\"" -o "$out" "$src"
