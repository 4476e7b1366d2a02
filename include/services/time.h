// The appliance's time zone (the setting "timezone", "/etc/localtime",
// "/etc/TZ" and the zone line of "/etc/sysconfig/clock", which must agree) and
// single lines of the NTP daemon's "/etc/ntp.conf".
#pragma once

#define TENV_ZONEINFO_DIR "/usr/share/zoneinfo/Timezone/"
#define TENV_ZONE_LIST TENV_ZONEINFO_DIR "tzlist"
#define TENV_LOCALTIME "/etc/localtime"
#define TENV_TZ_FILE "/etc/TZ"
#define TENV_CLOCK_FILE "/etc/sysconfig/clock"
#define TENV_CLOCK_TMP "/etc/sysconfig/clock.tmp"
#define TENV_NTP_CONF "/etc/ntp.conf"

// Replaces the first line holding szMatch by szLine (appended when none holds
// it), or without a line removes every line holding it. 0 or -1 (0x0D00 for
// an empty match or a line break in either text).
int TENVNtpConfUpdate(const char* szMatch, const char* szLine);
// The configured zone into szBuf; *pcbNeeded its size with the NUL. NULL with
// size 0 asks for the size only. 0, or -1 (0x0100 when szBuf is too small).
int TENVZoneGet(char* szBuf, int cbBuf, int* pcbNeeded);
// Installs a zone of the zone directory everywhere it is kept and tells the
// kernel; 1, or -1 (0x0D00 for no such zone or a name leaving the directory).
int TENVZoneSet(const char* szZone);
// *pbDst = 1 when the clock file's "UTC" line reads "true"; 0 or -1.
int TENVZoneIsDayLightSaving(int* pbDst);

namespace qvx::services {
// The store lock of "/etc/ntp.conf": every writer holds it from its read
// through its write (taken after the crontab's lock where both are needed),
// and a writer calling TENVNtpConfUpdate joins it.
inline constexpr const char* kNtpStore = "ntp.conf";
}  // namespace qvx::services
