# bash completion for update_check-preview, installed as "update_check-preview" where bash-completion looks
# for it; it needs nothing of bash-completion's own functions, so `source` loads it in any bash.
#
# To add an option: put it in `options` below, in the order of `update_check-preview --help`; an option
# that takes a value gets its branch in the `case`, with the words it takes (`compgen -W`), folders
# (`-d`), files (`-f`), or nothing for a number. tests/completion checks the options against the help.

# The versions that decide something for a board, after "all" (every one of them in one run): 1.0.7 (a board whose updater wrote no "FromVersion"),
# 1.1.0 (the last one prepared the legacy way), 1.1.1, and each "BeforeVersion" of the payload's
# configuration when --app names it (from there on that section is no longer due).
_update_check_preview_versions()
{
    local app=$1 config
    printf '%s\n' all 1.0.7 1.1.0 1.1.1
    for config in "$app/OTA_UpdateConfig.json" "$app/OTA_UpdateConfig_From107.json"; do
        [[ -n $app && -f $config && -r $config ]] || continue
        grep -o '"BeforeVersion"[[:space:]]*:[[:space:]]*"[^"]*"' "$config" 2>/dev/null | sed 's/.*"\([^"]*\)"$/\1/'
    done | sort -u
}

_update_check_preview()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    # "--format=js" reaches us as "--format", "=", "js".
    if [[ $cur == = ]]; then
        cur=
    elif [[ $prev == = && $COMP_CWORD -ge 2 ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi
    local options=(--app --result --from --downloaded --not-downloaded --format --json --verbose --fail-on
        --baseline --write-baseline --board-libraries --session-desktop --max-starts --idle-limit --start-limit
        --window --help --version)

    local app= i
    for ((i = 1; i < COMP_CWORD; i++)); do
        if [[ ${COMP_WORDS[i]} == --app ]]; then
            app=${COMP_WORDS[i + 1]}
            [[ $app == = ]] && app=${COMP_WORDS[i + 2]}
        fi
    done

    COMPREPLY=()
    case $prev in
    --app)
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -d -- "$cur")
        return
        ;;
    --result | --baseline | --write-baseline | --board-libraries)
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return
        ;;
    --from)
        mapfile -t COMPREPLY < <(compgen -W "$(_update_check_preview_versions "${app/#\~/$HOME}")" -- "$cur")
        return
        ;;
    --format)
        mapfile -t COMPREPLY < <(compgen -W 'text json gcc sarif junit' -- "$cur")
        return
        ;;
    --fail-on)
        mapfile -t COMPREPLY < <(compgen -W 'error warning' -- "$cur")
        return
        ;;
    --session-desktop | --max-starts | --idle-limit | --start-limit)
        return
        ;;
    esac
    mapfile -t COMPREPLY < <(compgen -W "${options[*]}" -- "$cur")
}
complete -F _update_check_preview update_check-preview
