#!/bin/bash
# What an appliance holds once it was set up, which the boot scripts' runs of
# the updater (one per boot event) read and must find: the model's number of
# LAN ports among the defaults (and in the settings, where the boot copies
# it), the share configuration with its [global] section, in the defaults and
# live, and the Samba password file (no account of its own: the tests make
# the accounts they need). A test that wants one of them missing removes it.
set -euo pipefail
. /.qvx-sim/hooks.sh

sim_setting maxlanport 1

smb=$'[global]\n\tworkgroup=WORKGROUP\n\tsecurity=user\n'
mkdir -p /usr/tenv/etc.defaults /usr/tenv/etc
printf '%s' "$smb" >/usr/tenv/etc.defaults/smb.conf
printf '%s' "$smb" >/usr/tenv/etc/smb.conf

mkdir -p -m 0700 /usr/tenv/etc/private
: >/usr/tenv/etc/private/smbpasswd
chmod 0600 /usr/tenv/etc/private/smbpasswd
