#!/usr/bin/env bash
# Installs the tool and the preview as they install (the tool into a folder of the camera application,
# the preview's component under a prefix of its own), lets bash-completion find and load each program's
# completion there in a non-interactive bash, and asks it what it completes: the options (each entry of
# the program's --help is offered, and nothing that the help does not list), the values of the options
# that take a word, folders and files, and the versions of --from. The tool's help is read through the
# sandbox, as every run of the tool here is.
#
# usage: check-completions.sh BUILD_DIR SAMPLE_PAYLOAD BASH_COMPLETION_SCRIPT
set -euo pipefail
# shellcheck source=../kit/help-entries.sh
source "$(dirname "${BASH_SOURCE[0]}")/../kit/help-entries.sh"

build=$1 sample_payload=$2 bash_completion=$3
helpers=$build/libexec/update_check
failures=0
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# What the completion offers for a command line whose last word is the one being completed.
complete_line()
{
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    # As bash looks a command up: by the word as typed, then by its name after the last slash.
    local function
    function=$({ complete -p "$1" || complete -p "${1##*/}"; } 2>/dev/null | sed -n 's/.* -F \([^ ]*\) .*/\1/p')
    COMPREPLY=()
    "$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    ((${#COMPREPLY[@]})) && printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd ' ' -
    return 0
}

expect()
{
    local expected=$1
    shift
    local got
    got=$(complete_line "$@")
    if [[ $got == "$expected" ]]; then
        echo "ok: $* -> ${got:-(nothing)}"
    else
        echo "FAIL: $*: expected '${expected}', got '${got}'"
        failures=$((failures + 1))
    fi
}

# Every entry of the help has a name that the completion offers, and it offers no name the help lacks.
expect_options_of_help()
{
    local help=$1 offered=$2 entry name
    local -a names
    local help_names=" $(tr '\n' ' ' <<<"$help" | grep -oE -- '-{1,2}[A-Za-z][A-Za-z-]*' | paste -sd ' ' -) "
    while read -r entry; do
        [[ -n $entry ]] || continue
        read -ra names <<<"$entry"
        local found=
        for name in "${names[@]}"; do
            [[ " $offered " == *" $name "* ]] && found=$name
        done
        if [[ -n $found ]]; then
            echo "ok: the help's '${entry}' is offered as $found"
        else
            echo "FAIL: the help lists '${entry}', the completion offers none of it (offers: $offered)"
            failures=$((failures + 1))
        fi
    done < <(help_entries <<<"$help")
    for name in $offered; do
        if [[ $help_names != *" $name "* ]]; then
            echo "FAIL: the completion offers $name, which the help does not list"
            failures=$((failures + 1))
        fi
    done
}

cmake --install "$build" --prefix "$scratch/local/Pellavo" >/dev/null
cmake --install "$build" --component preview --prefix "$scratch/usr" >/dev/null
# bash-completion's own lookup, by the name of the command, in the share folders of XDG_DATA_DIRS.
export XDG_DATA_DIRS=$scratch/local/share:$scratch/usr/share BASH_COMPLETION_USER_DIR=$scratch/none
# shellcheck source=/dev/null
source "$bash_completion"
load()
{
    if __load_completion "$1" && complete -p "${1##*/}" >/dev/null; then
        echo "ok: bash-completion loads $(complete -p "${1##*/}")"
    else
        echo "FAIL: bash-completion finds no completion for $1 in $XDG_DATA_DIRS"
        failures=$((failures + 1))
    fi
}

mkdir -p "$scratch/payload/Lib" "$scratch/pellavo"
: >"$scratch/partial.txt"
: >"$scratch/pellavo/update_check.journal"
: >"$scratch/pellavo/update_check.journal.1"
: >"$scratch/board.result"

echo "== update_check-preview"
load update_check-preview
preview_help=$("$build/bin/update_check-preview" --help)
expect_options_of_help "$preview_help" "$(complete_line update_check-preview --)"
expect "--fail-on --format --from" update_check-preview --f
expect "gcc json junit sarif text" update_check-preview --app x --format ''
expect "gcc" update_check-preview --format = g
expect "error warning" update_check-preview --fail-on ''
expect "1.0.7 1.1.0 1.1.1 all" update_check-preview --from ''
expect "1.0.7 1.1.0 1.1.1 1.1.5 all" update_check-preview --app "$sample_payload" --from ''
expect "all" update_check-preview --from a
expect "1.1.0 1.1.1 1.1.5" update_check-preview --app = "$sample_payload" --from 1.1
expect "$scratch/payload $scratch/pellavo" update_check-preview --app "$scratch/p"
expect "$scratch/board.result" update_check-preview --result "$scratch/b"
expect "" update_check-preview --max-starts ''

echo "== update_check"
load /usr/local/Pellavo/update_check
tool_help=$("$helpers/sandbox" --root auto --fake-sudo "$helpers/sudo" -- "$helpers/update_check" --help)
expect_options_of_help "$tool_help" "$(complete_line update_check -) $(complete_line update_check --journal -)"
expect "--help --journal --retry --status --version -r" update_check -
expect "Apt_Get AutoRun Driver Kernel LegacyPreparation Lib" update_check --retry ''
expect "Lib" update_check --retry Apt_Get Li
expect "--json" update_check --status --
expect "--since --start" update_check --journal --s
expect "today" update_check --journal --since to
expect "1" update_check -r ''
expect "1" update_check -r = ''
expect "" update_check --l
expect "--last" update_check --journal --l
expect "$scratch/pellavo/update_check.journal $scratch/pellavo/update_check.journal.1" \
    update_check --journal "$scratch/pellavo/up"
expect "--json" /usr/local/Pellavo/update_check --journal x --js
expect "offscreen" update_check -platform off

echo
if ((failures)); then
    echo "$failures completions not as expected"
    exit 1
fi
echo "every completion as expected"
