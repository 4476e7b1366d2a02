#!/bin/bash
# The appliance's disks out of the box (sim/README.md, "Disks and arrays"):
#
#                 flash8, bootdev                    flash6
#   supportraid   yes                                no
#   disks         sda, sdb                           sda
#   partitions    1: 256+4980480  2: 4980736+4194304  3: 256 MiB of data
#                 ids fd                             ids 83, 82, 83
#   arrays        md0 RAID1 sda1 sdb1 (0.90)         none
#                 md1 RAID1 sda2 sdb2 (0.90)
#                 md2 RAID1 sda3 sdb3 (1.2)
#   system ext4   on md0                             on sda1
#   /volume1      ext4 on md2                        ext4 on sda3
#
# Each disk is a loop device over a sparse image with its partitions as
# devices of their own; an array's node is its first member's partition
# (the kernel double shows it as 9:N). The system file system holds the
# installed version file and an empty /.tenv/patch. sda's image lies in
# /.qvx-sim/state/, so every reset puts back the blocks a test changed; the
# data partition is an image of its own (a loop device of its own, mounted
# for the appliance's life), whose files the reset puts back as it does
# those of any /volume1.
set -euo pipefail
umask 022
. /.qvx-sim/hooks.sh

cache=/.qvx-sim/cache/36-disks
state=/.qvx-sim/state/36-disks
holders=$cache/holders
md=/usr/tenv/bin/qvxsim-md
mkdir -p "$cache" "$state" "$holders"

prog=${QVX_BUILD_DIR:+$QVX_BUILD_DIR/sim/qvx-loop}
if [ -z "$prog" ] || [ ! -x "$prog" ]; then
    prog=$cache/qvx-loop
    c++ -std=c++20 -O1 -o "$prog" "$QVX_SOURCE_DIR/sim/daemons/qvx-loop.cpp"
fi

if [ "$QVX_PROFILE" = flash6 ]; then
    raid=no disks=(sda) ids=(83 82 83) internal=0x1 esata=""
else
    raid=yes disks=(sda sdb) ids=(fd fd fd) internal=0xf esata=0x10
fi
sim_setting supportraid "$raid"
sim_setting usbportcfg 0x30000
sim_setting internalportcfg "$internal"
[ -z "$esata" ] || sim_setting esataportcfg "$esata"

starts=(256 4980736 9175040)
sizes=(4980480 4194304 524288)
disk_sectors=$((9175040 + 524288 + 2048))

# The images, made once per appliance.
table=$'label: dos\n'
for i in 0 1 2; do
    table+="start=${starts[$i]}, size=${sizes[$i]}, type=${ids[$i]}"$'\n'
done
sysroot=$cache/sysroot
mkdir -p "$sysroot/etc.defaults" "$sysroot/.tenv/patch"
cp /etc.defaults/VERSION "$sysroot/etc.defaults/VERSION"
for d in "${disks[@]}"; do
    truncate -s $((disk_sectors * 512)) "$cache/$d.img"
    /.qvx-host/usr/sbin/sfdisk -q "$cache/$d.img" <<<"$table" >/dev/null
done
# The system file system at partition 1 of sda (smaller than the partition:
# nothing reads beyond it), the data one apart.
mke2fs -q -F -t ext4 -J size=4 -E offset=$((256 * 512)),lazy_itable_init=1,lazy_journal_init=1 \
    -d "$sysroot" "$cache/sda.img" 128M >/dev/null
mke2fs -q -F -t ext4 -J size=4 -E lazy_itable_init=1,lazy_journal_init=1 "$cache/data.img" 256M >/dev/null
rm -rf "$sysroot"
mv "$cache/sda.img" "$state/sda.img"

# A second node NAME of the device NODE.
same_node() {
    rm -f "$2"
    mknod "$2" b $((16#$(stat -c %t "$1"))) $((16#$(stat -c %T "$1")))
}

# Partitions that carry data are loop devices over their window of the disk
# image; the others (the swap, the second disk's) hold nothing anybody reads
# and are empty nodes, which spares this machine's loop devices.
"$prog" "$state/sda.img" /dev/sda "$holders/sda.pid"
"$prog" "$state/sda.img" /dev/sda1 "$holders/sda1.pid" $((starts[0] * 512)) $((sizes[0] * 512))
"$prog" "$cache/data.img" /dev/sda3 "$holders/data.pid"
[ "${#disks[@]}" = 1 ] || "$prog" "$cache/sdb.img" /dev/sdb "$holders/sdb.pid"
same_node /dev/sda /dev/hda
for d in "${disks[@]}"; do
    $md disk "$d" "$disk_sectors"
    for n in 1 2 3; do
        [ -e "/dev/$d$n" ] || : >"/dev/$d$n"
        $md part "$d" "$n" "${sizes[$((n - 1))]}"
    done
done

if [ "$raid" = yes ]; then
    uuids=(3f1e2d3c:4b5a6978:8796a5b4:c3d2e1f0 0a1b2c3d:4e5f6071:8293a4b5:c6d7e8f9 5e6f7081:92a3b4c5:d6e7f809:1a2b3c4d)
    for n in 0 1 2; do
        if [ -b "/dev/sda$((n + 1))" ]; then
            same_node "/dev/sda$((n + 1))" "/dev/md$n"
            bytes=""
        else
            bytes=bytes=$((sizes[n] * 512))
        fi
        if [ "$n" = 2 ]; then
            version="major=1 minor=2" sbv=1.2
        else
            version="major=0 minor=90" sbv=0.90
        fi
        kib=$((sizes[n] / 2))
        # shellcheck disable=SC2086
        $md array "md$n" level=1 $version raid=2 active=2 spare=0 size_kib=$kib component_size=$kib $bytes
        for s in 0 1; do
            p=${disks[$s]}$((n + 1))
            $md member "md$n" "$p" in_sync "$s"
            $md sb "$p" version=$sbv "uuid=${uuids[$n]}" md=$n level=raid1 raid=2 role=$s events=18
        done
    done
    data=/dev/md2
else
    data=/dev/sda3
fi
# In place of the launcher's tmpfs, so that the mount table has one /volume1.
umount /volume1
mount -t ext4 "$data" /volume1
