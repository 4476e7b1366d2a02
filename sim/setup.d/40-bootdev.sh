#!/bin/bash
# The separate boot device of a bootdev appliance and the system partition:
#   /dev/tenvboot2  ext2 holding "zImage", "rd.bin", "vendor" and their
#                   matching "checksum.tenv" (the images of the installed system)
#   /dev/sda1       empty ext4, the system partition the updater mounts on /tmpRoot
# Each is a loop device of this machine over a private copy of an image made
# for the appliance (/.qvx-sim/cache/40-bootdev/, with the boot files under
# files/ for tests to compare), attached by qvx-loop, whose holder process
# keeps it until the appliance's end. The copies lie in /.qvx-sim/state/, so
# the reset puts back the blocks a test changed (and drops the devices'
# cached blocks).
set -euo pipefail

[ "$QVX_PROFILE" = bootdev ] || exit 0

cache=/.qvx-sim/cache/40-bootdev
holders=$cache/holders
state=/.qvx-sim/state/40-bootdev

prog=${QVX_BUILD_DIR:+$QVX_BUILD_DIR/sim/qvx-loop}
if [ -z "$prog" ] || [ ! -x "$prog" ]; then
    prog=$cache/qvx-loop
    if [ ! -x "$prog" ]; then
        mkdir -p "$cache"
        c++ -std=c++20 -O1 -o "$prog.new" "$QVX_SOURCE_DIR/sim/daemons/qvx-loop.cpp"
        mv "$prog.new" "$prog"
    fi
fi

# file NAME SIZE TEXT: TEXT repeated to SIZE bytes.
file() {
    local text=$3 out=""
    while [ ${#out} -lt "$2" ]; do out+=$text; done
    printf '%s' "${out:0:$2}" >"$1"
}

# A checksum-list line with the sample at offset 0: CRC SIZE NAME POSITION SUM.
cksum_line() {
    local crc size name sum=0 b
    read -r crc size name < <(/.qvx-host/usr/bin/cksum "$1")
    for b in $(od -An -tu1 -N4 "$1"); do sum=$((sum + b)); done
    printf '%s %s %s %s %s\n' "$crc" "$size" "${1##*/}" "$size" "$sum"
}

if [ ! -f "$cache/boot2.img" ] || [ ! -f "$cache/sys.img" ]; then
    rm -rf "$cache/new"
    mkdir -p "$cache/new/files"
    f=$cache/new/files
    file "$f/zImage" 100000 "installed zImage "
    file "$f/rd.bin" 150000 "installed rd.bin "
    file "$f/vendor" 3000 "installed vendor "
    sizes=0 positions=0 sums=0
    for n in zImage rd.bin vendor; do
        line=$(cksum_line "$f/$n")
        read -r _ size _ pos sum <<<"$line"
        sizes=$((sizes + size)) positions=$((positions + pos)) sums=$((sums + sum))
        printf '%s\n' "$line" >>"$f/checksum.tenv"
    done
    printf '# Tenvcksum %s %s %s\n' "$sizes" "$positions" "$sums" >>"$f/checksum.tenv"
    mke2fs -q -F -t ext2 -b 1024 -d "$f" "$cache/new/boot2.img" 8M >/dev/null
    mke2fs -q -F -t ext4 "$cache/new/sys.img" 32M >/dev/null
    rm -rf "$cache/files"
    mv "$f" "$cache/files"
    mv "$cache/new/boot2.img" "$cache/new/sys.img" "$cache/"
    rmdir "$cache/new"
fi

mkdir -p "$state" "$holders"
cp --sparse=always "$cache/boot2.img" "$cache/sys.img" "$state/"
"$prog" "$state/boot2.img" /dev/tenvboot2 "$holders/boot2.pid"
[ -e /dev/sda1 ] || "$prog" "$state/sys.img" /dev/sda1 "$holders/sys.pid"
