# bash completion for update_check, installed as "update_check" where bash-completion looks for it (the
# share folder beside the camera application's folder); it needs nothing of bash-completion's own
# functions, so `source` loads it in any bash. A compspec for the name also serves the tool started by its
# path, /usr/local/Pellavo/update_check.
#
# To add an option: put it in `run_options` (the update, the help, the version and the service commands) or
# in `reader_options` (what only goes with --journal; `status_options` with --status), in the order of
# `update_check --help`; an option that takes a value gets its branch in the `case`. tests/completion
# checks the options against the help.

_update_check()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    # "-r=1" reaches us as "-r", "=", "1".
    if [[ $cur == = ]]; then
        cur=
    elif [[ $prev == = && $COMP_CWORD -ge 2 ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi
    local run_options=(-r --help --version --journal --status --retry)
    local reader_options=(--last --start --failed --since --until --json --verbose --no-color --no-pager)
    local status_options=(--json)
    local sections=(Kernel AutoRun Apt_Get Driver Lib LegacyPreparation)

    local journal= status= retry= i
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
        --journal) journal=yes ;;
        --status) status=yes ;;
        --retry) retry=yes ;;
        esac
    done

    COMPREPLY=()
    case $prev in
    -r | -R)
        mapfile -t COMPREPLY < <(compgen -W '1' -- "$cur")
        return
        ;;
    --last | --start)
        return
        ;;
    --since | --until)
        mapfile -t COMPREPLY < <(compgen -W 'today yesterday now -1h -2d' -- "$cur")
        return
        ;;
    # Qt's own options that the tool passes on.
    -platform | --platform)
        mapfile -t COMPREPLY < <(compgen -W 'xcb wayland offscreen' -- "$cur")
        return
        ;;
    -style | --style)
        mapfile -t COMPREPLY < <(compgen -W 'fusion windows' -- "$cur")
        return
        ;;
    esac

    if [[ -n $retry ]]; then
        mapfile -t COMPREPLY < <(compgen -W "${sections[*]}" -- "$cur")
        return
    fi
    if [[ -n $status && $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "${status_options[*]}" -- "$cur")
        return
    fi
    if [[ -z $journal && -z $status ]]; then
        mapfile -t COMPREPLY < <(compgen -W "${run_options[*]}" -- "$cur")
        return
    fi
    # With --journal: its options, or the journal FILE, copied off a board, say (with --status too).
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "${reader_options[*]}" -- "$cur")
        return
    fi
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}
complete -F _update_check update_check
