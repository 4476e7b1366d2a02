#!/bin/bash
# The folders of the "service" event plug-ins, made empty: the reset puts
# them back as this hook left them, so a plug-in script one test writes there
# never runs in the next.
set -euo pipefail
for dir in /usr/libexec/service /usr/local/libexec/service; do
	rm -rf "$dir"
	mkdir -p "$dir"
done
