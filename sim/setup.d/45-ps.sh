#!/bin/bash
# The lister behind the fake ps (sim/tools/bin/ps): sim/daemons/qvx-ps.cpp,
# built with the sim's programs, else compiled here once for this appliance;
# kept in the sim's cache, which every reset leaves alone.
set -euo pipefail

mkdir -p /.qvx-sim/cache
prog=${QVX_BUILD_DIR:+$QVX_BUILD_DIR/sim/qvx-ps}
if [ -z "$prog" ] || [ ! -x "$prog" ]; then
	c++ -std=c++20 -O1 -o /.qvx-sim/cache/qvx-ps "$QVX_SOURCE_DIR/sim/daemons/qvx-ps.cpp"
else
	install -m 0755 "$prog" /.qvx-sim/cache/qvx-ps
fi
