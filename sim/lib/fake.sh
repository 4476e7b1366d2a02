# The common body of the sim's fake tools (installed as /.qvx-sim/fake.sh).
# A fake is a bash script at the tool's real path in sim/tools/, e.g.
#
#   #!/bin/bash
#   . /.qvx-sim/fake.sh
#   fake_main "$@"            # record the call, answer as the test said
#
# A tool is known by its base name ("get_key_value"). Per call N (1, 2, ...):
#   /.qvx-sim/calls/<name>/<N>.argv    the arguments, each ended by a NUL byte;
#                                      made first, exclusively: it claims N
#   /.qvx-sim/calls/<name>/<N>.args    the arguments joined by single blanks
#   /.qvx-sim/calls/<name>/<N>.stdin   standard input, for fakes that read it
#   /.qvx-sim/calls/<name>/<N>.done    made last, empty: the call's record is
#                                      complete (readers list these)
# and, across all tools, one line per call in the order the calls came:
#   /.qvx-sim/calls/order               "<name> <arguments joined by blanks>"
# Answers the test wrote beforehand (tests/support: SetToolAnswer):
#   /.qvx-sim/answers/<name>/<K>.args  an exact argument string, with
#   /.qvx-sim/answers/<name>/<K>.out and <K>.status
#   /.qvx-sim/answers/<name>/default.out and default.status
# No answer at all: nothing on stdout, exit status 0.
#
# Recording a call:
#   fake_record "$@"          the arguments
#   fake_record_stdin "$@"    the arguments and standard input
# or, for a fake that keeps more beside the call (FAKE_CALL.<suffix>):
#   fake_claim "$@"; ...write $FAKE_CALL.stdin and the rest...; fake_publish

FAKE_NAME=${FAKE_NAME:-${0##*/}}
FAKE_CALLS=/.qvx-sim/calls/$FAKE_NAME
FAKE_ANSWERS=/.qvx-sim/answers/$FAKE_NAME
FAKE_CALL=""
FAKE_ORDER_LINE=""

# (Builtins only where they do: every call of a fake pays for each process
# these functions would start.)

# Claims the next call number and writes the call's arguments; sets FAKE_CALL
# to the call's file prefix. Readers see the call only once fake_publish ran.
fake_claim() {
    local n=1 f noclobber=0
    [ -d "$FAKE_CALLS" ] || mkdir -p "$FAKE_CALLS"
    for f in "$FAKE_CALLS"/*.argv; do
        [ -e "$f" ] || break
        f=${f##*/}
        f=${f%.argv}
        f=$((10#$f))
        [ "$f" -lt "$n" ] || n=$((f + 1))
    done
    # The number is claimed by creating its .argv exclusively (calls may run
    # at the same time); the arguments are written only once it is ours.
    [[ $- == *C* ]] && noclobber=1
    set -C
    printf -v FAKE_CALL '%s/%06d' "$FAKE_CALLS" "$n"
    until
        if [ $# -eq 0 ]; then
            { true >"$FAKE_CALL.argv"; } 2>/dev/null
        else
            { printf '%s\0' "$@" >"$FAKE_CALL.argv"; } 2>/dev/null
        fi
    do
        n=$((n + 1))
        printf -v FAKE_CALL '%s/%06d' "$FAKE_CALLS" "$n"
    done
    [ "$noclobber" = 1 ] || set +C
    local IFS=' '
    printf '%s' "$*" >|"$FAKE_CALL.args"
    FAKE_ORDER_LINE="$FAKE_NAME${*:+ $*}"
}

# Shows the claimed call to readers, complete: its .done is made after
# everything else of the call was written, its order line included (one
# write of the whole line in append mode: calls that run at the same time
# never interleave lines).
fake_publish() {
    printf '%s\n' "$FAKE_ORDER_LINE" >>/.qvx-sim/calls/order
    true >|"$FAKE_CALL.done"
}

# Records this call's arguments.
fake_record() {
    fake_claim "$@"
    fake_publish
}

# Records this call's arguments and standard input.
fake_record_stdin() {
    fake_claim "$@"
    cat >|"$FAKE_CALL.stdin"
    fake_publish
}

# Sets FAKE_ANSWER to the answer file prefix for these arguments, or "".
fake_find_answer() {
    local IFS=' ' want="$*" f got
    FAKE_ANSWER=""
    for f in "$FAKE_ANSWERS"/*.args; do
        [ -e "$f" ] || break
        got=""
        IFS= read -r -d '' got <"$f" || true
        if [ "$got" = "$want" ]; then
            FAKE_ANSWER=${f%.args}
            return
        fi
    done
    # (The status is written last: with it, the answer is complete.)
    if [ -e "$FAKE_ANSWERS/default.status" ]; then
        FAKE_ANSWER=$FAKE_ANSWERS/default
    fi
}

# The answer file prefix for these arguments, or "" when the test set none.
fake_answer_for() {
    fake_find_answer "$@"
    printf '%s' "$FAKE_ANSWER"
}

# Prints the answer for these arguments and exits with its status.
fake_answer() {
    local a out="" status=0
    fake_find_answer "$@"
    a=$FAKE_ANSWER
    if [ -n "$a" ]; then
        [ ! -e "$a.out" ] || IFS= read -r -d '' out <"$a.out" || true
        [ ! -e "$a.status" ] || read -r status <"$a.status" || true
    fi
    printf '%s' "$out"
    exit "${status:-0}"
}

# The real program this fake shadows, as this machine has it (read-only).
fake_real_path() {
    local p
    for p in "/.qvx-host$0" "/.qvx-host/usr/bin/$FAKE_NAME" "/.qvx-host/usr/sbin/$FAKE_NAME"; do
        if [ -f "$p" ] && [ -x "$p" ]; then
            printf '%s' "$p"
            return
        fi
    done
    return 1
}

fake_main() {
    fake_record "$@"
    fake_answer "$@"
}
