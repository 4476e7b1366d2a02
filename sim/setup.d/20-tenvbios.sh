#!/bin/bash
# The BIOS control device. Its requests are answered by the kernel double
# (sim/kdouble/tenvbios.cpp); the node only has to open.
set -euo pipefail

[ -e /dev/tenvbios ] || mknod -m 0600 /dev/tenvbios c 1 3
