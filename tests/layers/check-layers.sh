#!/usr/bin/env bash
# The layers of src/ by what their files include, followed through every header of src/ that they reach:
# nothing of src/ui reaches a header of src/system (the window gets what it shows from the update), and
# nothing of src/system or src/update reaches one of src/ui. Each breach is named with the chain of includes.
set -euo pipefail

src=$1
declare -A pathOf
while IFS= read -r header; do
    pathOf[$(basename "$header")]=$header
done < <(find "$src" -name '*.h')

includesOf() {
    sed -n 's/^#include "\([^"]*\)".*/\1/p' "$1"
}

# Prints "CHAIN" for each header of `forbidden` (a folder of src/) reached from `file`.
reaches() {
    local file=$1 forbidden=$2
    local -A seen=()
    local queue=("$file") chains=("$(basename "$file")")
    while ((${#queue[@]})); do
        local current=${queue[0]} chain=${chains[0]}
        queue=("${queue[@]:1}")
        chains=("${chains[@]:1}")
        local name
        for name in $(includesOf "$current"); do
            local header=${pathOf[$name]:-}
            [[ -n $header && -z ${seen[$header]:-} ]] || continue
            seen[$header]=1
            if [[ $header == "$src/$forbidden/"* ]]; then
                echo "$chain -> $name"
                continue
            fi
            queue+=("$header")
            chains+=("$chain -> $name")
        done
    done
}

breaches=0
check() {
    local folder=$1 forbidden=$2 file found
    while IFS= read -r file; do
        found=$(reaches "$file" "$forbidden")
        if [[ -n $found ]]; then
            echo "${file#"$src"/} reaches src/$forbidden:"
            sed 's/^/    /' <<<"$found"
            breaches=$((breaches + 1))
        fi
    done < <(find "$src/$folder" -name '*.cpp' -o -name '*.h' | sort)
}

check ui system
check system ui
check update ui
if ((breaches)); then
    echo "$breaches files cross a layer"
    exit 1
fi
echo "the layers hold"
