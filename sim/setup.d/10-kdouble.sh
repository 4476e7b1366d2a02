#!/bin/bash
# The appliance's kernel double: preloaded into every process of the root
# through /etc/ld.so.preload (so children with an empty environment see it
# too), with its control file, record file and state starting empty.
set -euo pipefail

state=/var/lib/qvx-kdouble
rm -rf "$state"
mkdir -p "$state"
chmod 0777 "$state"
for f in control records; do
	: >"$state/$f"
	chmod 0666 "$state/$f"
done

lib=""
for dir in "${QVX_BUILD_DIR:-}" "${QVX_BUILD_DIR:-}/sim"; do
	if [ -n "$dir" ] && [ -f "$dir/libqvx_kdouble.so" ]; then
		lib="$dir/libqvx_kdouble.so"
		break
	fi
done
if [ -z "$lib" ]; then
	# An appliance without its kernel: the calls fail as on a plain kernel.
	echo "10-kdouble.sh: libqvx_kdouble.so not found under QVX_BUILD_DIR='${QVX_BUILD_DIR:-}' (not built?)" >&2
	rm -f /etc/ld.so.preload
	exit 0
fi
echo "$lib" >/etc/ld.so.preload
