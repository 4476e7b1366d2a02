#!/bin/bash
# The sim's promises seen from this machine (runs outside the sim):
#   host_check.sh SIM_APPLIANCE TEST_SIM_BINARY
# - what the appliance writes to /etc, /etc.defaults, /, /tmp, /dev and
#   /proc/sys/kernel never reaches this machine, and --keep keeps it;
# - the command's exit status comes back, a signal as 128 + signal;
# - the launcher refuses to run for a user other than root;
# - the fixture stops at once outside the sim;
# - nothing is left in the scratch folder.
set -u
sim=$(realpath "$1")
bin=$(realpath "$2")
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

work=$(mktemp -d "${TMPDIR:-/tmp}/qvx-hostcheck.XXXXXXXX")
trap 'rm -rf "$work"' EXIT
marker=qvx-host-check-$$-$RANDOM
scratch=$work/scratch
mkdir "$scratch"

# What the test inside writes to, as this machine has it (other programs may
# change the rest of this machine meanwhile).
fingerprint() {
    md5sum /etc/passwd /etc/tenvinfo.conf 2>&1
    cat /proc/sys/kernel/hostname
    ls -A /etc.defaults /initrd /dev/mtd0 /dev/log 2>&1
}
before=$(fingerprint)

TMPDIR=$scratch QVX_HOST_MARKER=$marker "$sim" --profile flash8 --keep "$work/keep" -- \
    "$bin" --gtest_filter=SimTest.HostIsolationWrites >"$work/out" 2>&1
rc=$?
if [ $rc != 0 ] || ! grep -q '\[  PASSED  \] 1 test' "$work/out" || grep -q SKIPPED "$work/out"; then
    fail "the writing test did not pass inside the sim (status $rc)"
    cat "$work/out"
fi

after=$(fingerprint)
[ "$before" = "$after" ] || fail "this machine changed: $(diff <(echo "$before") <(echo "$after"))"
for p in "/$marker" "/tmp/$marker" "/dev/$marker" /etc.defaults/x; do
    [ ! -e "$p" ] || fail "$p reached this machine"
done
grep -qs "$marker" /etc/tenvinfo.conf && fail "/etc/tenvinfo.conf of this machine was written"

# --keep holds the run's writes, laid out as in the root.
grep -qs "unique=\"$marker\"" "$work/keep/etc/tenvinfo.conf" || fail "--keep lacks etc/tenvinfo.conf"
[ -d "$work/keep/etc.defaults/x" ] || fail "--keep lacks etc.defaults/x"
[ -f "$work/keep/$marker" ] || fail "--keep lacks /$marker"
[ -f "$work/keep/tmp/$marker" ] || fail "--keep lacks tmp/$marker"
[ -f "$work/keep/dev/$marker" ] || fail "--keep lacks dev/$marker"
[ -f "$work/keep/dev/mtd7" ] || fail "--keep lacks dev/mtd7"
[ -z "$(ls -A "$scratch")" ] || fail "scratch left behind: $(ls -A "$scratch")"

# Exit status and signals come back.
TMPDIR=$scratch "$sim" -- /bin/sh -c 'exit 7'
[ $? = 7 ] || fail "exit status 7 not passed back"
TMPDIR=$scratch "$sim" --profile bootdev -- /bin/sh -c 'kill -KILL $$'
[ $? = 137 ] || fail "death by SIGKILL not passed back as 137"

# Only root may run it; a bad command line runs nothing.
out=$(setpriv --reuid=65534 --regid=65534 --clear-groups "$sim" -- /bin/touch "$work/ran" 2>&1)
rc=$?
[ $rc != 0 ] && [ ! -e "$work/ran" ] && [[ $out == *"must run as root"* ]] || fail "non-root run not refused ($rc: $out)"
"$sim" --profile nosuch -- /bin/touch "$work/ran" 2>/dev/null
[ $? = 2 ] && [ ! -e "$work/ran" ] || fail "unknown profile not refused"

# The fixture stops before touching anything when run outside the sim.
out=$(cd "$work" && "$bin" --gtest_filter=SimTest.ProfileShowsItsDevicesKeysAndModelFiles 2>&1)
rc=$?
[ $rc != 0 ] && [[ $out == *"not inside the simulated appliance"* ]] || fail "fixture ran outside the sim ($rc: $out)"

# A project folder below /tmp (a clone in a scratch folder) survives resets,
# and a build folder elsewhere is reachable.
case $work in
/tmp/*)
    mkdir -p "$work/proj"
    cp -a "$(dirname "$sim")" "$work/proj/sim"
    build=$(dirname "$(dirname "$bin")")
    TMPDIR=$scratch QVX_BUILD_DIR=$build "$work/proj/sim/appliance" -- /bin/sh -c \
        "/.qvx-sim/reset && /.qvx-sim/reset && test -x '$build/sim/syslogd' && test -d '$work/proj/sim/setup.d'"
    [ $? = 0 ] && [ -x "$work/proj/sim/appliance" ] || fail "a project below /tmp did not survive a reset"
    ;;
esac

[ -z "$(ls -A "$scratch")" ] || fail "scratch left behind: $(ls -A "$scratch")"
[ $fails = 0 ] && echo "host check passed"
exit $((fails > 0))
