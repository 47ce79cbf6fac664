#!/usr/bin/env bash
# Every C and C++ source of the project as .clang-format has it: a file that differs is named, with how to
# mend it.
set -euo pipefail

root=$1
clang_format=$2
cd "$root"
mapfile -d '' sources < <(find src tools tests scripts \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print0 | sort -z)
# Each difference is a warning that begins with its file's name.
mapfile -t differing < <("$clang_format" --dry-run "${sources[@]}" 2>&1 |
    sed -n 's/^\(.*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)

if ((${#differing[@]})); then
    echo "these files differ from .clang-format (run $clang_format -i on them):"
    printf '    %s\n' "${differing[@]}"
    exit 1
fi
echo "all ${#sources[@]} sources are formatted"
