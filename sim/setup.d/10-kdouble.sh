#!/bin/bash
# The appliance's kernel double: preloaded into every process of the root
# through /etc/ld.so.preload (so children with an empty environment see it
# too), with its control file and record starting empty (as every reset
# puts them back).
set -euo pipefail

state=/var/lib/qvx-kdouble
mkdir -p -m 0777 "$state"
: >"$state/control"
: >"$state/records"
chmod 0666 "$state/control" "$state/records"

lib=${QVX_BUILD_DIR:+$QVX_BUILD_DIR/sim/libqvx_kdouble.so}
if [ -z "$lib" ] || [ ! -f "$lib" ]; then
	# An appliance without its kernel: the calls fail as on a plain kernel.
	echo "10-kdouble.sh: libqvx_kdouble.so not built (QVX_BUILD_DIR='${QVX_BUILD_DIR:-}')" >&2
	exit 0
fi
echo "$lib" >/etc/ld.so.preload
