#!/bin/bash
# The appliance's zone directory: a few real zones of this machine (package
# tzdata) under /usr/share/zoneinfo/Timezone/, with the zone list "tzlist"
# mapping each zone to its short text (the zone file's closing rule line).
# Written into the overlay once; tests never write there. Also the folder of
# the clock file.
set -euo pipefail

dir=/usr/share/zoneinfo/Timezone
zones=(Asia/Taipei America/New_York Asia/Kolkata Europe/London UTC)

mkdir -p -m 0755 /etc/sysconfig
[ -f "$dir/tzlist" ] && exit 0
list=""
for zone in "${zones[@]}"; do
    src=/usr/share/zoneinfo/$zone
    mkdir -p "$(dirname "$dir/$zone")"
    cp "$src" "$dir/$zone"
    list+="$zone=$(tail -n 1 "$src")"$'\n'
done
printf '%s' "$list" >"$dir/tzlist.new"
mv "$dir/tzlist.new" "$dir/tzlist"
