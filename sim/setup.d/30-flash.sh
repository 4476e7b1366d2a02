#!/bin/bash
# The flash of the profile: image, partition windows, FIS directory and the
# files /dev/mtdN (sim/flash.md). A boot-device appliance has no MTD flash.
set -euo pipefail

case $QVX_PROFILE in
flash8|flash6) ;;
*) exit 0 ;;
esac

prog=""
for dir in "${QVX_BUILD_DIR:-}/sim" "${QVX_BUILD_DIR:-}"; do
	if [ -n "${QVX_BUILD_DIR:-}" ] && [ -x "$dir/qvx-flash" ]; then
		prog=$dir/qvx-flash
		break
	fi
done
if [ -z "$prog" ]; then
	# Not built yet: build it once for this appliance.
	prog=/.qvx-sim/qvx-flash
	if [ ! -x "$prog" ]; then
		c++ -std=c++20 -O1 -o "$prog" "$QVX_SOURCE_DIR/sim/daemons/qvx-flash.cpp"
	fi
fi
exec "$prog" init "$QVX_PROFILE"
