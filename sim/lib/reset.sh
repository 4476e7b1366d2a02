#!/bin/bash
# Puts the appliance back into the fresh state of its profile. Runs inside the
# root (as /.qvx-sim/reset): once with --init when the root is made, then
# before every test (the fixture's SetUp). It must stay fast: builtins where
# a loop would otherwise start a process per file.
set -euo pipefail
shopt -s nullglob dotglob

sim=/.qvx-sim
. "$sim/env"
export QVX_PROFILE QVX_INSTALLER QVX_SOURCE_DIR QVX_BUILD_DIR QVX_SIM_ID
init=0
[ "${1:-}" = --init ] && init=1
export QVX_SIM_INIT=$init

mount_points() {
    local a b c d mp rest
    while read -r a b c d mp rest; do printf '%s\n' "$mp"; done </proc/self/mountinfo
}

if [ "$init" = 1 ]; then
    mount_points >"$sim/base.mounts"
    names=(/*)
    printf '%s\n' "${names[@]}" >"$sim/base.top"
    names=(/dev/*)
    printf '%s\n' "${names[@]}" >"$sim/base.dev"
    tools=()
    if [ -d "$QVX_SOURCE_DIR/sim/tools" ]; then
        while IFS= read -r -d '' t; do tools+=("${t#"$QVX_SOURCE_DIR/sim/tools/"}"); done \
            < <(find "$QVX_SOURCE_DIR/sim/tools" \( -type f -o -type l \) -print0)
    fi
    printf '%s\n' "${tools[@]}" >"$sim/tools.list"
fi

# Mounts a test left behind (a loop file system under /volume1, /tmpRoot ...),
# the most recent first.
declare -A keep=()
while IFS= read -r m; do keep[$m]=1; done <"$sim/base.mounts"
extra=()
while IFS= read -r m; do [ -n "${keep[$m]:-}" ] || extra=("$m" "${extra[@]}"); done < <(mount_points)
for m in "${extra[@]}"; do printf -v m '%b' "$m"; umount -l "$m" 2>/dev/null || true; done

# Everything in the appliance's tmpfs folders, and whatever appeared in /dev or
# at the top of the root since it was made. The root's own mounts are spared,
# and the folders above them: the project folder may lie below /tmp.
protected=()
while IFS= read -r m; do
    printf -v m '%b' "$m"
    case $m in /etc/* | /etc.defaults/* | /tmp/* | /var/* | /usr/tenv/* | /volume1/* | /proc/sys/kernel/*)
        protected+=("$m") ;;
    esac
done <"$sim/base.mounts"
doomed=("$sim"/calls/* "$sim"/answers/* "$sim"/state/*)
clear_dir() {
    local e p spare
    for e in "$1"/*; do
        spare=""
        for p in "${protected[@]}"; do
            if [ "$e" = "$p" ]; then
                spare=mount
            elif [ "${p#"$e"/}" != "$p" ]; then
                spare=above
            fi
        done
        case $spare in
        mount) ;;
        above) clear_dir "$e" ;;
        *) doomed+=("$e") ;;
        esac
    done
}
for d in /etc /etc.defaults /tmp /var /usr/tenv /volume1 /proc/sys/kernel; do clear_dir "$d"; done
for list in top dev; do
    declare -A known=()
    while IFS= read -r n; do known[$n]=1; done <"$sim/base.$list"
    if [ "$list" = top ]; then names=(/*); else names=(/dev/*); fi
    for n in "${names[@]}"; do [ -n "${known[$n]:-}" ] || doomed+=("$n"); done
    unset known
done
if [ ${#doomed[@]} -gt 0 ]; then rm -rf --one-file-system -- "${doomed[@]}"; fi
: >"$sim/syslog"

# What programs need from this machine, then the fake tools at their paths.
cp -a "$sim/seed/etc/." /etc/
cp -a "$sim/seed/kernel/." /proc/sys/kernel/
missing=()
while IFS= read -r t; do
    [ -n "$t" ] || continue
    if [ "$init" = 1 ] || { [ ! -e "/$t" ] && [ ! -L "/$t" ]; }; then missing+=("$t"); fi
done <"$sim/tools.list"
if [ ${#missing[@]} -gt 0 ]; then
    (cd "$QVX_SOURCE_DIR/sim/tools" && cp -a --remove-destination --parents -- "${missing[@]}" /)
fi

# The profile itself: every hook, in name order.
for h in "$QVX_SOURCE_DIR"/sim/setup.d/*.sh; do
    if ! (cd / && bash "$h"); then
        echo "sim: setup hook $h failed" >&2
        exit 1
    fi
done
