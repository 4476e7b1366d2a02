#!/bin/bash
# The flash of the profile: image, partition windows, FIS directory and the
# files /dev/mtdN (sim/flash.md). A boot-device appliance has no MTD flash.
set -euo pipefail

case $QVX_PROFILE in
flash8|flash6) ;;
*) exit 0 ;;
esac

prog=${QVX_BUILD_DIR:+$QVX_BUILD_DIR/sim/qvx-flash}
if [ -z "$prog" ] || [ ! -x "$prog" ]; then
	# Not built yet: build it once for this appliance.
	prog=/.qvx-sim/cache/qvx-flash
	if [ ! -x "$prog" ]; then
		mkdir -p /.qvx-sim/cache
		c++ -std=c++20 -O1 -o "$prog" "$QVX_SOURCE_DIR/sim/daemons/qvx-flash.cpp"
	fi
fi

# Made once per appliance: the reset puts back what a test changed.
exec "$prog" init "$QVX_PROFILE"
