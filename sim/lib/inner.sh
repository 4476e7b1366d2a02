#!/bin/bash
# The appliance's first process: runs as PID 1 of its own PID namespace, in a
# private mount namespace made by sim/appliance. It builds the root, runs the
# command chrooted into it and, when it ends, everything here goes with it:
# the kernel kills the namespace's other processes and frees its mounts.
set -euo pipefail

die() { echo "sim/appliance: $*" >&2; exit 125; }

# Never mount anything unless this is really a namespace of our own: a mount
# made in this machine's namespace would change this machine.
[ "$$" = 1 ] || die "not the first process of a private PID namespace"
[ "$(readlink /proc/self/ns/mnt)" != "$QVX_SIM_HOST_MNTNS" ] || die "not in a private mount namespace"
mount --make-rprivate /

sc=$QVX_SIM_SCRATCH
keep=$QVX_SIM_KEEP
src=$QVX_SOURCE_DIR
build=$QVX_BUILD_DIR
mount -t tmpfs -o mode=0700 qvx-sim "$sc"
state=$sc/state
R=$sc/root
mkdir -p "$state/upper" "$state/work" "$state/host-kernel" "$R"

# This machine's programs and libraries, read-only below a private upper layer:
# fake tools and anything a test makes outside the tmpfs folders land there.
mount -t overlay qvx-root -o "lowerdir=/,upperdir=$state/upper,workdir=$state/work" "$R"

# The appliance's writable folders.
# (Builtins where a loop would start a process per item: an appliance is
# made for every test entry.)
for d in etc etc.defaults tmp var usr/tenv volume1; do
    mkdir -p "$R/$d"
    mount -t tmpfs -o mode=0755 "qvx-${d##*/}" "$R/$d"
done
chmod 1777 "$R/tmp"

# The project folder (and the build folder when it lies elsewhere) at its own path.
mkdir -p "$R$src"
mount --bind "$src" "$R$src"
case $build/ in
"$src"/*|/) ;;
*) if [ -d "$build" ]; then mkdir -p "$R$build" && mount --bind "$build" "$R$build"; fi ;;
esac

# This machine's root, read-only, for fakes that call the real program they shadow.
mkdir -p "$R/.qvx-host"
mount --bind / "$R/.qvx-host"
mount -o remount,bind,ro "$R/.qvx-host"

# /proc of the new PID namespace; its kernel settings are this machine's, so
# /proc/sys is read-only, and /proc/sys/kernel is the appliance's own folder of
# writable files (seeded with a few harmless keys programs read).
mount -t proc proc "$R/proc"
for k in hostname domainname ostype osrelease version ngroups_max pid_max threads-max \
    cap_last_cap shmmax shmall shmmni msgmax msgmnb msgmni sem; do
    v=""
    if { IFS= read -r -d '' v <"$R/proc/sys/kernel/$k"; } 2>/dev/null || [ -n "$v" ]; then
        printf '%s' "$v" >"$state/host-kernel/$k"
    fi
done
mkdir -p "$state/host-kernel/random"
for k in boot_id poolsize entropy_avail; do
    v=""
    { IFS= read -r -d '' v <"$R/proc/sys/kernel/random/$k"; } 2>/dev/null || true
    printf '%s' "$v" >"$state/host-kernel/random/$k"
done
mount --bind "$R/proc/sys" "$R/proc/sys"
mount -o remount,bind,ro "$R/proc/sys"
if [ -e "$R/proc/sysrq-trigger" ]; then
    mount --bind "$R/proc/sysrq-trigger" "$R/proc/sysrq-trigger"
    mount -o remount,bind,ro "$R/proc/sysrq-trigger"
fi
mount -t tmpfs -o mode=0555 qvx-kernel "$R/proc/sys/kernel"
mount -t sysfs -o ro sysfs "$R/sys"

# A private /dev: the usual nodes, loop devices, a fresh pts instance.
mount -t tmpfs -o mode=0755,nosuid qvx-dev "$R/dev"
for n in null zero full random urandom tty loop-control; do
    if [ -e "/dev/$n" ]; then
        : >"$R/dev/$n"
        mount --bind "/dev/$n" "$R/dev/$n"
    fi
done
for i in {0..31}; do
    if [ -b "/dev/loop$i" ]; then
        : >"$R/dev/loop$i"
        mount --bind "/dev/loop$i" "$R/dev/loop$i"
    else
        mknod -m 0660 "$R/dev/loop$i" b 7 "$i" 2>/dev/null || true
    fi
done
mkdir -p "$R/dev/pts" "$R/dev/shm"
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$R/dev/pts"
ln -s pts/ptmx "$R/dev/ptmx"
mount -t tmpfs -o mode=1777,nosuid,nodev qvx-shm "$R/dev/shm"
ln -s /proc/self/fd "$R/dev/fd"
ln -s /proc/self/fd/0 "$R/dev/stdin"
ln -s /proc/self/fd/1 "$R/dev/stdout"
ln -s /proc/self/fd/2 "$R/dev/stderr"

# The sim's own folder in the root: marker, tools library, reset, logs.
sim=$R/.qvx-sim
mkdir -p "$sim"
mount -t tmpfs -o mode=0755 qvx-simstate "$sim"
id=${sc##*/}-$(od -An -N8 -tx8 /dev/urandom | tr -d ' \n')
printf '%s\n' "$id" >"$sim/marker"
mkdir -p "$sim/calls" "$sim/answers" "$sim/state" "$sim/cache" "$sim/seed/etc" "$sim/seed/kernel"
cp "$src/sim/lib/fake.sh" "$src/sim/lib/hooks.sh" "$sim/"
# The reset (sim/daemons/qvx-reset.cpp): built with the sim's programs, else
# compiled here for this appliance.
reset=$build/sim/qvx-reset
if [ ! -x "$reset" ]; then
    reset=$state/qvx-reset
    c++ -std=c++20 -O2 -static -o "$reset" "$src/sim/daemons/qvx-reset.cpp" || die "cannot build the reset"
fi
cp "$reset" "$sim/reset"
cp -a "$state/host-kernel/." "$sim/seed/kernel/"
# What programs need from this machine's /etc (copies: the appliance's /etc is its own).
# (Not shadow: this machine's password hashes have no business in a test.)
seeds=()
for f in passwd group nsswitch.conf ld.so.cache ld.so.conf ld.so.conf.d \
    hosts host.conf resolv.conf services protocols networks localtime timezone shells \
    alternatives bash.bashrc profile inputrc login.defs environment mime.types; do
    if [ -e "/etc/$f" ] || [ -L "/etc/$f" ]; then seeds+=("/etc/$f"); fi
done
cp -a "${seeds[@]}" "$sim/seed/etc/"
ln -s ../proc/self/mounts "$sim/seed/etc/mtab"
{
    printf 'QVX_PROFILE=%q\nQVX_INSTALLER=%q\n' "$QVX_PROFILE" "$QVX_INSTALLER"
    printf 'QVX_SOURCE_DIR=%q\nQVX_BUILD_DIR=%q\nQVX_SIM_ID=%q\n' "$src" "$build" "$id"
} >"$sim/env"

# /dev/log: every datagram becomes one line of /.qvx-sim/syslog.
syslogd=$build/sim/syslogd
if [ ! -x "$syslogd" ]; then
    syslogd=$state/syslogd
    c++ -std=c++20 -O1 -o "$syslogd" "$src/sim/daemons/syslogd.cpp" || die "cannot build the syslog daemon"
fi
: >"$sim/syslog"
"$syslogd" "$R/dev/log" "$sim/syslog" || die "the syslog daemon did not start"

# First reset: runs the setup hooks and keeps a copy of the fresh appliance.
export QVX_SIM_ID=$id
chroot "$R" /.qvx-sim/reset --init || die "setting up the appliance failed"

export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin:/usr/tenv/sbin:/usr/tenv/bin
export TMPDIR=/tmp
case ":${ASAN_OPTIONS:-}:" in
*:verify_asan_link_order=*) ;;
*) export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 ;;
esac
unset QVX_SIM_SCRATCH QVX_SIM_KEEP QVX_SIM_HOST_MNTNS

cwd=$PWD
[ -d "$R$cwd" ] || cwd=/

# Nothing inside may set this machine's clock: CAP_SYS_TIME leaves the bounding
# set before the command is executed, so no process of the appliance gets it.
rc=0
setpriv --bounding-set -sys_time -- chroot "$R" /usr/bin/env -C "$cwd" -- "$@" || rc=$?

# --keep: a copy of everything the run wrote, laid out as in the root (the
# overlay's upper layer holds what was written outside the tmpfs folders; a
# deleted file of this machine shows there as a 0:0 character device).
if [ -n "$keep" ]; then
    cp -a "$state/upper/." "$keep/" 2>/dev/null || true
    for d in etc etc.defaults tmp var usr/tenv volume1 .qvx-sim proc/sys/kernel; do
        mkdir -p "$keep/$d"
        cp -a -x "$R/$d/." "$keep/$d/" 2>/dev/null || true
    done
    mkdir -p "$keep/dev"
    (cd "$R/dev" && find . -xdev -type f -exec cp -a --parents {} "$keep/dev/" \;) 2>/dev/null || true
fi
exit "$rc"
