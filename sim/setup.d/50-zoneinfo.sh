#!/bin/bash
# The appliance's zone directory: a few real zones of this machine (package
# tzdata) under /usr/share/zoneinfo/Timezone/, with the zone list "tzlist"
# mapping each zone to its short text (the zone file's closing rule line).
# "Etc/GMT-8" is a zone file the list leaves out. Written into the overlay
# once; tests never write there. Also the folder of the clock file.
set -euo pipefail
umask 022

dir=/usr/share/zoneinfo/Timezone
zones=(Asia/Taipei America/New_York Asia/Kolkata Europe/London UTC)

mkdir -p /etc/sysconfig
[ -f "$dir/tzlist" ] && exit 0
list=""
for zone in "${zones[@]}"; do
    src=/usr/share/zoneinfo/$zone
    mkdir -p "$(dirname "$dir/$zone")"
    cp "$src" "$dir/$zone"
    list+="$zone=$(tail -n 1 "$src")"$'\n'
done
mkdir -p "$dir/Etc"
cp /usr/share/zoneinfo/Etc/GMT-8 "$dir/Etc/GMT-8"
printf '%s' "$list" >"$dir/tzlist.new"
mv "$dir/tzlist.new" "$dir/tzlist"
