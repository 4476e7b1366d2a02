#!/bin/bash
# The "service" plug-in folders as the appliance has them: root's alone
# (0755). Root skips a plug-in folder others may write.
set -euo pipefail
chmod 0755 /usr/libexec/service /usr/local/libexec/service
