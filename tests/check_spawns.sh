#!/usr/bin/env bash
# Product code spawns no rm, mv or cp, except where tests/spawn_allowlist.txt
# says why. These tools follow links, move into a folder that stands at the
# target's name and cross mounts, and no rule of the core's primitives reaches
# inside them; the core removes, renames and copies through held descriptors
# instead (include/qvx/README.md).
#
#   check_spawns.sh [TOP [ALLOWLIST]]
#
# A spawn is a string literal that names one of the tools where a program
# goes: the whole literal ("/bin/rm", "cp": an argument vector's program), or
# the start of a shell line within it ("/bin/mv -f ", "... ; rm -rf ...",
# "cp -f %s %s" for a command buffer), with no more than a few wrappers
# (exec, busybox, xargs ...) in front. A literal passed to a logging call
# ("Failed to rm -rf %s") only says what failed, and is not one. Each line of
# the allowlist is a source file below TOP, the literal as it is written there
# in double quotes, and "# why"; a line that allows nothing any more fails too,
# so the list never outlives the spawns it names.
set -u
top=${1:-$(cd "$(dirname "$0")/.." && pwd)}
allow=${2:-$top/tests/spawn_allowlist.txt}
[ -f "$allow" ] || { echo "spawn check: no allowlist at $allow" >&2; exit 2; }
cd "$top" || exit 2
find core updater storage shares services scheduler include -type f \
    \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) -print | sort |
    awk -v allow="$allow" -v q="'" '
    # The allowlist: FILE "LITERAL" # WHY
    BEGIN {
        bad = 0
        charlit = "^" q "([^" q "\\\\]|\\\\.)*" q
        while ((getline line < allow) > 0) {
            ++n
            if (line ~ /^[[:space:]]*(#|$)/)
                continue
            if (!match(line, /^[^[:space:]]+[[:space:]]+"([^"\\]|\\.)*"[[:space:]]+#[[:space:]]*[^[:space:]]/)) {
                printf "%s:%d: not FILE \"LITERAL\" # WHY: %s\n", allow, n, line
                bad = 1
                continue
            }
            file = line
            sub(/[[:space:]].*/, "", file)
            lit = substr(line, length(file) + 1)
            sub(/^[[:space:]]+"/, "", lit)
            match(lit, /^([^"\\]|\\.)*"/)
            lit = substr(lit, 1, RLENGTH - 1)
            key = file SUBSEP lit
            allowed[key] = n
        }
        close(allow)
    }

    # A logging call: what it is given is text for a reader, not a command.
    function is_log(name) {
        sub(/.*:/, "", name)
        return name ~ /LOG/ || name ~ /[Ll]og($|[A-Z_])/ || name ~ /^(puts|printf|fprintf|perror)$/
    }

    function in_log(    i) {
        for (i = 1; i <= depth; ++i)
            if (is_log(stack[i]))
                return 1
        return 0
    }

    # The tool at the start of a literal or of a command inside it: after a
    # separator, a shell keyword (then, do ...), a quote that opens a line for
    # an inner shell, or the -exec of find; behind wrappers, with their options.
    function spawns(text,    at, word, wrap) {
        at = "(^|;|&&|\\|\\||\\||\\$\\(|`|\\\\n|[({]|" q "|\\\\\"|\\\\x27|-(exec|execdir|ok|okdir)[[:space:]])[[:space:]]*"
        word = "[[:space:]]+(-[^[:space:]]*|[0-9]+|[A-Za-z_][A-Za-z0-9_]*=[^[:space:]]*)"
        wrap = "(((/usr)?/s?bin/)?(exec|busybox|xargs|nohup|nice|ionice|command|env|timeout|setsid|stdbuf|sudo|time|then|do|else|elif|if|while|until|!)(" word ")*[[:space:]]+)*"
        return text ~ (at wrap "(/usr)?(/bin/)?(rm|mv|cp)([[:space:]]|$)")
    }

    function report(text, lineno,    key) {
        key = path_ SUBSEP text
        if (key in allowed) {
            used[key] = 1
            return
        }
        printf "%s:%d: spawns rm, mv or cp: \"%s\"\n", path_, lineno, text
        bad = 1
    }

    # A command line kept in a variable is a spawn once the variable goes
    # anywhere but into a log line before its function ends (it may be set in
    # a branch and run after it), or before its block ends outside functions.
    function pend(name, text, lineno) {
        ++npend
        pname[npend] = name
        pbrace[npend] = brace
        ptext[npend] = text
        pline[npend] = lineno
    }

    function literal(text, lineno,    i, name) {
        if (!spawns(text) || in_log())
            return
        if (text ~ /^(\/usr)?(\/bin\/)?(rm|mv|cp)$/) {
            report(text, lineno)  # a program: an argument vector
            return
        }
        for (i = depth; i >= 1; --i) {
            name = stack[i]
            sub(/^std::/, "", name)
            if (name ~ /^(|string|string_view|if|while|for|switch|return|sizeof)$/)
                continue
            if (name ~ /^(snprintf|sprintf|strcpy|strncpy|strcat|strncat|strlcpy|strlcat)$/ && first[i] != "")
                pend(first[i], text, lineno)
            else
                report(text, lineno)  # handed to a call
            return
        }
        if (lhs != "")
            pend(lhs, text, lineno)
        else
            report(text, lineno)
    }

    function identifier(name,    i) {
        if (depth > 0 && first[depth] == "" && fresh[depth])
            first[depth] = name
        if (depth > 0)
            fresh[depth] = 0
        for (i = 1; i <= npend; ++i)
            if (pname[i] == name && !in_log()) {
                report(ptext[i], pline[i])
                pname[i] = ""
            }
        last = name
        lastident = name
        prevtok = name
    }

    function close_block(    i) {
        --brace
        if (funcbrace >= 0 && brace > funcbrace)
            return
        if (funcbrace >= 0 && brace <= funcbrace)
            funcbrace = -1
        for (i = 1; i <= npend; ++i)
            if (funcbrace < 0 || pbrace[i] > brace)
                pname[i] = ""
    }

    # One source file: comments skipped, literals taken whole, the names of
    # the calls around each literal on a stack, the variable a statement
    # assigns to at hand.
    function scan(path,    line, lineno, rest, c, op) {
        path_ = path
        depth = 0
        brace = 0
        npend = 0
        inblock = 0
        last = ""
        lastident = ""
        lhs = ""
        prevtok = ""
        funcbrace = -1
        lineno = 0
        while ((getline line < path) > 0) {
            ++lineno
            rest = line
            while (rest != "") {
                c = substr(rest, 1, 1)
                if (inblock) {
                    c = index(rest, "*/")
                    if (c == 0)
                        break
                    rest = substr(rest, c + 2)
                    inblock = 0
                    continue
                }
                if (match(rest, /^[A-Za-z_][A-Za-z0-9_]*(::[A-Za-z_][A-Za-z0-9_]*)*/)) {
                    identifier(substr(rest, 1, RLENGTH))
                } else if (match(rest, /^"([^"\\]|\\.)*"/)) {
                    if (depth > 0)
                        fresh[depth] = 0
                    literal(substr(rest, 2, RLENGTH - 2), lineno)
                    last = ""
                    prevtok = "\""
                } else if (match(rest, charlit)) {
                    last = ""
                    prevtok = q
                } else if (substr(rest, 1, 2) == "//") {
                    break
                } else if (substr(rest, 1, 2) == "/*") {
                    inblock = 1
                    RLENGTH = 2
                } else if (c == "(") {
                    stack[++depth] = last
                    first[depth] = ""
                    fresh[depth] = 1
                    last = ""
                    prevtok = c
                    RLENGTH = 1
                } else if (c == ")") {
                    if (depth > 0)
                        --depth
                    last = ""
                    prevtok = c
                    RLENGTH = 1
                } else if (c == ";" || c == "{" || c == "}") {
                    if (depth == 0 || c != ";") {
                        lhs = ""
                        lastident = ""
                    }
                    # A function body: a block after its parameter list.
                    if (c == "{" && funcbrace < 0 && depth == 0 &&
                        prevtok ~ /^([)]|const|override|noexcept|final)$/)
                        funcbrace = brace
                    if (c == "{")
                        ++brace
                    if (c == "}")
                        close_block()
                    last = ""
                    prevtok = c
                    RLENGTH = 1
                } else if (match(rest, /^[-+*\/%&|^<>=!]+/)) {
                    op = substr(rest, 1, RLENGTH)
                    if ((op == "=" || op == "+=") && lastident != "")
                        lhs = lastident
                    last = ""
                    prevtok = op
                } else if (match(rest, /^[[:space:]]+/)) {
                    # blanks keep the name before a "("
                } else {
                    if (depth > 0)
                        fresh[depth] = 0
                    last = ""
                    prevtok = c
                    RLENGTH = 1
                }
                rest = substr(rest, RLENGTH + 1)
            }
        }
        close(path)
    }

    { scan($0) }

    END {
        for (key in allowed)
            if (!(key in used)) {
                split(key, part, SUBSEP)
                printf "%s:%d: allows \"%s\" in %s, which spawns it no more: take the line out\n", allow, allowed[key], part[2], part[1]
                bad = 1
            }
        if (bad)
            print "spawn check: replace the spawn with the core'"'"'s removal, rename or copy, or list it with why"
        else
            print "spawn check: no rm, mv or cp spawned outside the allowlist"
        exit bad
    }'
