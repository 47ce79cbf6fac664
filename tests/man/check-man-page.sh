#!/usr/bin/env bash
# Checks a manual page: man renders it without a warning (the rendered page goes to the log), mandoc's
# lint finds nothing in it, and its OPTIONS list every option the program's --help lists, and no other,
# so that the page cannot fall behind the code.
#
# usage: check-man-page.sh PAGE COMMAND... (COMMAND prints the program's help)
set -euo pipefail
# shellcheck source=../kit/help-entries.sh
source "$(dirname "${BASH_SOURCE[0]}")/../kit/help-entries.sh"

page=$1
shift
failures=0
fail()
{
    echo "FAIL: $*"
    failures=$((failures + 1))
}

echo "== man -l $page"
warnings=$(mktemp)
trap 'rm -f "$warnings"' EXIT
if ! MANWIDTH=80 man --warnings=w -E UTF-8 -P cat -l "$page" 2>"$warnings"; then
    fail "man could not render $page"
fi
[[ -s $warnings ]] && fail "man warns: $(cat "$warnings")"

echo "== mandoc -T lint $page"
# A cross-reference is looked up in this machine's manual database, which knows neither this project's
# own pages nor programs it lacks (sudo, say): those two messages say nothing about the page.
lint=$(mandoc -T lint "$page" 2>&1 | grep -v -e 'referenced manual not found' -e 'mandoc.db' || true)
[[ -n $lint ]] && fail "mandoc -T lint: $lint"

echo "== the options of the help"
# The names of the OPTIONS entries: "Fl \-journal" is --journal, "Fl r" is -r.
documented=" $(sed -n '/^\.Sh OPTIONS/,/^\.Sh /p' "$page" | grep '^\.It ' |
    grep -oE 'Fl [^ ]+' | sed 's/^Fl /-/; s/\\-/-/g' | paste -sd ' ' -) "
help=$("$@")
listed=" "
while read -r entry; do
    for name in $entry; do
        listed+="$name "
        if [[ $documented == *" $name "* ]]; then
            echo "ok: $name"
        else
            fail "the help lists $name, the page's OPTIONS do not"
        fi
    done
done < <(help_entries <<<"$help")
for name in $documented; do
    [[ $listed == *" $name "* ]] || fail "the page documents $name, which the help does not list"
done

if ((failures)); then
    echo "$failures problems in $page"
    exit 1
fi
echo "$page: rendered without a warning, lint clean, every option of the help documented"
