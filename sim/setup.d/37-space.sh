#!/bin/bash
# The data space of the disks out of the box (36-disks.sh), as the storage
# manager leaves it: the space block on every member disk of md2 and the
# space map "/tmp/space/space_mapping.xml". Both are written by the sim's own
# encoder (sim/daemons/qvx-space.cpp), never by the library under test.
#
#   flash8, bootdev   sda, sdb: version-4 block, type 1, reference "/volume1",
#                     md2's UUID as its only array name; the map: space
#                     "/dev/md2" of "/volume1" on the RAID1 md2
#   flash6            no arrays, no block; the map: space "/dev/sda3" of
#                     "/volume1"
set -euo pipefail
umask 022

cache=/.qvx-sim/cache/37-space
mkdir -p "$cache" /tmp/space

prog=${QVX_BUILD_DIR:+$QVX_BUILD_DIR/sim/qvx-space}
if [ -z "$prog" ] || [ ! -x "$prog" ]; then
    prog=$cache/qvx-space
    c++ -std=c++20 -O1 -o "$prog" "$QVX_SOURCE_DIR/sim/daemons/qvx-space.cpp"
fi

md2_uuid=5e6f7081:92a3b4c5:d6e7f809:1a2b3c4d
if [ "$QVX_PROFILE" = flash6 ]; then
    "$prog" map /tmp/space/space_mapping.xml <<EOT
space /dev/sda3 /volume1
volume /volume1 /dev/sda3
EOT
else
    for d in sda sdb; do
        "$prog" block "/dev/$d" version=4 type=1 reference=/volume1 "names=$md2_uuid"
    done
    "$prog" map /tmp/space/space_mapping.xml <<EOT
space /dev/md2 /volume1
raid /dev/md2 $md2_uuid raid1 1.2
volume /volume1 /dev/md2
EOT
fi
