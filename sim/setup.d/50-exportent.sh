#!/bin/bash
# The appliance's NFS exports library (sim/exportent), at its real path. It
# lies in the overlay below /usr, which a reset does not put back: a test that
# removes it puts it back itself.
set -euo pipefail

lib=${QVX_BUILD_DIR:+$QVX_BUILD_DIR/sim/libexportent.so}
if [ -z "$lib" ] || [ ! -f "$lib" ]; then
	echo "50-exportent.sh: libexportent.so not built (QVX_BUILD_DIR='${QVX_BUILD_DIR:-}')" >&2
	exit 0
fi
install -m 0755 "$lib" /lib/libexportent.so
