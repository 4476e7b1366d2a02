#!/bin/bash
# Expansion units: /sys/class/scsi_host served by the FUSE file system of
# sim/daemons/qvx-ebox.cpp from /.qvx-sim/state/ebox/ (empty again after every
# reset, so an appliance starts without port multipliers; tests add hosts there).
set -euo pipefail

state=/.qvx-sim/state/ebox
mkdir -p "$state"

prog=${QVX_BUILD_DIR:+$QVX_BUILD_DIR/sim/qvx-ebox}
if [ -z "$prog" ] || [ ! -x "$prog" ]; then
	echo "40-ebox.sh: qvx-ebox not built (QVX_BUILD_DIR='${QVX_BUILD_DIR:-}')" >&2
	exit 0
fi
[ -e /dev/fuse ] || mknod -m 0666 /dev/fuse c 10 229 || true

# sysfs is read-only and may lack the folder: a tmpfs over /sys/class then
# holds the mount point (nothing of the appliance reads other classes).
mp=/sys/class/scsi_host
if [ ! -d "$mp" ]; then
	mount -t tmpfs -o mode=0755 qvx-sysclass /sys/class
	mkdir "$mp"
fi
# Without FUSE in this kernel only the expansion-unit tests can fail, not
# the appliance.
"$prog" "$mp" "$state" || echo "40-ebox.sh: cannot mount $mp (no FUSE?)" >&2
