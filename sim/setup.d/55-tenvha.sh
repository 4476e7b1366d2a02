#!/bin/bash
# The appliance's high-availability library (sim/tenvha), at its real path
# under /usr/tenv, which every reset puts back: a test may remove it to see
# the load fail. Its record and control files lie in /.qvx-sim/state/tenvha/.
set -euo pipefail

mkdir -p /.qvx-sim/state/tenvha
lib=${QVX_BUILD_DIR:+$QVX_BUILD_DIR/sim/libtenvha.so}
if [ -z "$lib" ] || [ ! -f "$lib" ]; then
	echo "55-tenvha.sh: libtenvha.so not built (QVX_BUILD_DIR='${QVX_BUILD_DIR:-}')" >&2
	exit 0
fi
install -D -m 0755 "$lib" /usr/tenv/tenvha/lib/libtenvha.so
