#!/bin/bash
# What the profile's disks (36-disks.sh) answer to the drivers' S.M.A.R.T.
# and identify requests: the kernel double's disk models
# (sim/kdouble/ata_disk.cpp), one per disk, with the sysfs model, a serial
# number, a firmware revision and 38 degrees.
set -euo pipefail
umask 022

dir=/var/lib/qvx-kdouble/ata
mkdir -p -m 0777 "$dir"
n=0
for d in /sys/block/sd*; do
    [ -d "$d" ] || continue
    name=${d##*/}
    n=$((n + 1))
    read -r model <"$d/device/model"
    printf '%s\n' "model=$model" "serial=WD-WCC4N000000$n" firmware=82.00A82 enabled=1 power=255 \
        attrs=194:38,9:100/2 >"$dir/$name"
    chmod 0666 "$dir/$name"
done
