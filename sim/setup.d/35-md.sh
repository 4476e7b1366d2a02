#!/bin/bash
# The md model of the appliance's kernel (written only by qvxsim-md, see
# sim/tools/usr/tenv/bin/qvxsim-md): its sysfs folder shown as /sys/block,
# its partitions and devices files over /proc/partitions and /proc/devices.
# The model lies in /.qvx-sim/state/md, so every reset puts it back; the
# mounts stay for the appliance's life.
set -euo pipefail

M=/.qvx-sim/state/md
/usr/tenv/bin/qvxsim-md init
mount --bind "$M/sys" /sys/block
mount --bind "$M/partitions" /proc/partitions
mount --bind "$M/devices" /proc/devices
