// System settings ("/etc/tenvinfo.conf") and the read-only defaults and
// support flags ("/etc.defaults/tenvinfo.conf").
#pragma once

#define TLIBC_INFO_FILE "/etc/tenvinfo.conf"
#define TLIBC_INFO_DEFAULTS_FILE "/etc.defaults/tenvinfo.conf"

// Writes key="value" into the settings file under "lock_tenvinfo"; 0 or -1.
int TLIBCINFOSetKeyValue(const char* szKey, const char* szValue);
// 1 when the default of szKey reads "yes" ignoring case, else 0.
int TLIBCConfKeyIsYes(const char* szKey);
// The default "maxdisks" as a number; 0 when it cannot be read.
int TLIBCConfMaxDisksGet(void);
// 1 when the default "supportraid" starts with "yes"; asked once per process.
int TLIBCConfSupportRaid(void);
// 1 when the default "supportraidgroup" starts with "yes"; asked once per process.
int TLIBCConfSupportRaidGroup(void);
