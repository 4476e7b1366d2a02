#!/bin/bash
# The appliance of each profile: model and version files, kernel keys, and the
# on-board flash as regular files /dev/mtdN with a RedBoot FIS directory.
#   flash8   8-partition flash, FIS directory on /dev/mtd7
#   flash6   junior appliance, 6-partition flash, FIS directory on /dev/mtd5
#   bootdev  separate boot device, no MTD devices
set -euo pipefail
. /.qvx-sim/hooks.sh

case $QVX_PROFILE in
flash8)
    unique=tenv_88f6282_nas412
    hw=NAS412-1
    dyn=0
    # name, start, size (bytes) of each partition of a 16 MiB flash, mtd0 first.
    parts=("RedBoot" 0x0 0x80000
        "zImage" 0x80000 0x200000
        "rd.gz" 0x280000 0x900000
        "AllLib.tgz" 0xB80000 0x400000
        "vendor" 0xF80000 0x10000
        "tenvcfg" 0xF90000 0x50000
        "RedBoot Config" 0xFE0000 0x10000
        "FIS Directory" 0xFF0000 0x10000)
    ;;
flash6)
    unique=tenv_88f6281_nas209_junior
    hw=NAS209-j
    dyn=0
    # A junior's 8 MiB flash.
    parts=("RedBoot" 0x0 0x80000
        "zImage" 0x80000 0x200000
        "rd.gz" 0x280000 0x540000
        "vendor" 0x7C0000 0x20000
        "RedBoot Config" 0x7E0000 0x10000
        "FIS Directory" 0x7F0000 0x10000)
    ;;
bootdev)
    unique=tenv_armada370_nas414
    hw=NAS414-1
    dyn=1
    parts=()
    ;;
*)
    echo "00-base.sh: unknown profile '$QVX_PROFILE'" >&2
    exit 1
    ;;
esac

sim_kernel_key tenv_dyn_module "$dyn"
sim_kernel_key tenv_hw_version "$hw"
if [ "$dyn" = 1 ]; then
    sim_kernel_key tenv_install_flag 0
fi

printf 'unique="%s"\n' "$unique" >/etc.defaults/tenvinfo.conf
printf 'unique="%s"\n' "$unique" >/etc/tenvinfo.conf
printf '%s="%s"\n' unique "$unique" majorversion 4 minorversion 1 buildphase 2 buildnumber 2150 \
    >/etc.defaults/VERSION

dirs=(/var/log /var/run /var/lock /var/empty /usr/tenv/etc /usr/tenv/bin /usr/tenv/sbin)
if [ "$QVX_INSTALLER" != 1 ]; then
    dirs+=(/initrd)
fi
mkdir -p "${dirs[@]}"
mkdir -m 1777 /var/tmp

# Flash partitions: erased (zero-filled placeholders) of the partition's size;
# the last partition holds the FIS directory: one 256-byte entry per partition
# (name, flash_base, mem_base, size, entry_point, data_length, then zeros),
# then erased flash (0xFF). Made once, copied on every reset.
n=$((${#parts[@]} / 3))
[ "$n" -gt 0 ] || exit 0
cache=/.qvx-sim/cache/00-base
if [ ! -d "$cache" ]; then
    mkdir -p "$cache.new"
    for ((i = 0; i < n; i++)); do
        truncate -s $((parts[i * 3 + 2])) "$cache.new/mtd$i"
    done
    {
        for ((i = 0; i < n; i++)); do
            name=${parts[i * 3]}
            sim_zeros $((16 - ${#name})) "$name"
            sim_le32 $((parts[i * 3 + 1]))
            sim_le32 0
            sim_le32 $((parts[i * 3 + 2]))
            sim_le32 0
            sim_le32 $((parts[i * 3 + 2]))
            sim_zeros $((256 - 36))
        done
        head -c $((parts[(n - 1) * 3 + 2] - n * 256)) /dev/zero | tr '\0' '\377'
    } >"$cache.new/mtd$((n - 1))"
    mv "$cache.new" "$cache"
fi
cp -a --sparse=always "$cache/." /dev/
