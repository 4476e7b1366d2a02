#!/bin/bash
# The appliance's memory counts: a file of the sim's state shown as
# /proc/meminfo, so every reset puts it back and tests choose its lines (the
# launching machine's own counts would differ from run to run).
set -euo pipefail

M=/.qvx-sim/state/meminfo
cat >"$M" <<'END'
MemTotal:         515052 kB
MemFree:          190440 kB
Buffers:           20112 kB
Cached:           160284 kB
SwapCached:            0 kB
Active:           150236 kB
Inactive:         110480 kB
END
mount --bind "$M" /proc/meminfo
