# Sourced by the tests of the manual pages and the completions: the option entries of a program's --help,
# as both the tool's (Qt's parser) and the preview's help lay them out.

# One entry a line, its names only: "-r -R", "-h --help", "--app" (the names stand before two blanks and
# the text that explains them).
help_entries()
{
    local line names
    while IFS= read -r line; do
        [[ $line =~ ^\ +- ]] || continue
        names=${line#"${line%%[! ]*}"}
        names=${names%%  *}
        grep -oE -- '-{1,2}[A-Za-z][A-Za-z-]*' <<<"$names" | paste -sd ' ' -
    done
}
