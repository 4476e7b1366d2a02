#!/bin/bash
# The folders of the service definition files, made empty: the system's own
# (on tmpfs) and the add-on packages' (on the overlay), so a definition one
# test writes never shows in the next.
set -euo pipefail
for dir in /usr/tenv/etc/services.d /usr/local/etc/services.d; do
	rm -rf "$dir"
	mkdir -p "$dir"
done
