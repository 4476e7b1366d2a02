#!/bin/bash
# The appliance of each profile: model and version files, kernel keys and the
# base folders. The flash (/dev/mtdN and the FIS directory) is 30-flash.sh's.
#   flash8   8-partition flash appliance
#   flash6   junior appliance, 6-partition flash
#   bootdev  separate boot device, no MTD devices
set -euo pipefail
. /.qvx-sim/hooks.sh

case $QVX_PROFILE in
flash8)
    unique=tenv_88f6282_nas412
    hw=NAS412-1
    dyn=0
    ;;
flash6)
    unique=tenv_88f6281_nas209_junior
    hw=NAS209-j
    dyn=0
    ;;
bootdev)
    unique=tenv_armada370_nas414
    hw=NAS414-1
    dyn=1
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

printf 'unique="%s"\ntimezone="UTC"\n' "$unique" >/etc.defaults/tenvinfo.conf
printf 'unique="%s"\ntimezone="UTC"\n' "$unique" >/etc/tenvinfo.conf
printf '%s="%s"\n' unique "$unique" majorversion 4 minorversion 1 buildphase 2 buildnumber 2150 \
    >/etc.defaults/VERSION

dirs=(/var/log /var/run /var/lock /var/empty /usr/tenv/etc /usr/tenv/bin /usr/tenv/sbin)
if [ "$QVX_INSTALLER" != 1 ]; then
    dirs+=(/initrd)
fi
mkdir -p "${dirs[@]}"
mkdir -m 1777 /var/tmp

