#!/bin/bash
# The appliance's flash-cache library (sim/tenvflashcache), at its real path.
# That is /usr/lib through merged /usr, which a reset does not put back: tests
# steer the library through its control file, never by touching it. Its
# record, control and state files lie in /.qvx-sim/state/tenvflashcache/.
set -euo pipefail

mkdir -p /.qvx-sim/state/tenvflashcache
lib=${QVX_BUILD_DIR:+$QVX_BUILD_DIR/sim/libtenvflashcache.so}
if [ -z "$lib" ] || [ ! -f "$lib" ]; then
	echo "56-tenvflashcache.sh: libtenvflashcache.so not built (QVX_BUILD_DIR='${QVX_BUILD_DIR:-}')" >&2
	exit 0
fi
install -D -m 0755 "$lib" /lib/libtenvflashcache.so
