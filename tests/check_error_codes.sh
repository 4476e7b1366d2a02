#!/usr/bin/env bash
# Every error code a header names (an enumerator with _ERR_ in its name) must
# stand in include/ERROR_CODES.md with the same value, so that a value taken
# twice is taken on purpose. One pass of awk over the table and the hits: a
# process per code made this take half a minute on a loaded machine.
set -u
top=${1:-$(cd "$(dirname "$0")/.." && pwd)}
table=$top/include/ERROR_CODES.md
grep -roE --include='*.h' '^[[:space:]]*[A-Z0-9]+_ERR_[A-Z0-9_]+[[:space:]]*=[[:space:]]*(0x[0-9A-Fa-f]+|[0-9]+)' "$top/include" |
    awk -v top="$top/" -v table="$table" '
    function hex(text,    i, n) {
        n = 0
        text = toupper(substr(text, 3))
        for (i = 1; i <= length(text); i++)
            n = n * 16 + index("0123456789ABCDEF", substr(text, i, 1)) - 1
        return n
    }
    BEGIN {
        while ((getline line < table) > 0)
            listed[line] = 1
    }
    {
        file = substr($0, 1, index($0, ":") - 1)
        rest = substr($0, index($0, ":") + 1)
        gsub(/[[:space:]]/, "", rest)
        name = substr(rest, 1, index(rest, "=") - 1)
        value = substr(rest, index(rest, "=") + 1)
        if (value ~ /^0[xX]/)
            value = sprintf("0x%04X", hex(value))
        found = 0
        for (line in listed)
            if (index(line, "| " value " | `" name "` |") == 1) { found = 1; break }
        if (!found) {
            sub(top, "", file)
            printf "%s: %s = %s is not in include/ERROR_CODES.md with that value\n", file, name, value
            fail = 1
        }
    }
    END {
        if (!fail) print "error codes: every named code is listed"
        exit fail
    }'
