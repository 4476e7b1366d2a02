// LDAP as a name service: the sources of "/etc/nsswitch.conf".
#pragma once

#define TENV_NSSWITCH_CONF "/etc/nsswitch.conf"
#define TENV_NSSWITCH_DEFAULTS "/etc.defaults/nsswitch.conf"

// Switches "ldap" on (1: ldap then winbind on the passwd, shadow and group
// lines) or off (neither); 0 or -1.
int TENVLdapNssSwitch(int bOn);
// Adds (bAdd 1) or removes (0) one source of one database line; 0 also when
// nothing had to change, -1 (0x0D00 for a source holding a line end, nothing
// written).
int TENVLdapNssSet(const char* szDatabase, const char* szService, int bAdd);
