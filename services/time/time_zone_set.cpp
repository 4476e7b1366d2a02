#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/time.h>

#include "core/conf.h"
#include "core/err.h"
#include "qvx/line_value.h"
#include "qvx/replace_file.h"
#include "services/time.h"

namespace {

// A zone names a file inside the zone directory: no ".." may lead out of it.
bool StaysInside(std::string_view zone)
{
    size_t start = 0;
    while (start <= zone.size()) {
        size_t end = zone.find('/', start);
        if (end == std::string_view::npos) {
            end = zone.size();
        }
        if (zone.substr(start, end - start) == "..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}

void WriteShortZone(const char* zone)
{
    char shortZone[80];
    if (TLIBCFileGetKeyValue(TENV_ZONE_LIST, zone, shortZone, sizeof(shortZone), 0) <= 0) {
        syslog(LOG_ERR, "%s (%d) Failed to get the short zone [%s] from [%s]", __FILE_NAME__, __LINE__, zone,
               TENV_ZONE_LIST);
        return;
    }
    int rc = qvx::ReplaceFile(TENV_TZ_FILE, std::string(shortZone) + "\n");
    if (rc != 0) {
        syslog(LOG_ERR, "%s(%d): writing %s failed", "TENVZoneSet", __LINE__, TENV_TZ_FILE);
    }
}

// The clock file, which the next boot reads, replaced whole: a private copy
// synced, renamed over it, and the folder synced, so that a power cut leaves
// the old file or the new one. A file that holds the text already is left as
// it is: every boot sets the zone it had. The "UTC" line tells whether the
// zone now in force keeps daylight-saving time. 0, or -1 with the code.
int WriteClock(const char* zone)
{
    const std::string text =
        std::string("ZONE=Timezone/") + zone + "\nUTC=" + (daylight == 1 ? "true" : "false") + "\nARC=false\n";
    if (qvx::ReplaceFile(TENV_CLOCK_FILE, text) != 0) {
        syslog(LOG_ERR, "%s(%d): writing %s failed", "TENVZoneSet", __LINE__, TENV_CLOCK_FILE);
        return -1;
    }
    return 0;
}

int SetZone(const char* zone)
{
    // The name goes into a line of the clock file and of the settings: a
    // control character there (a line feed above all) would add lines of its
    // own.
    if (zone == nullptr || zone[0] == '\0' || !StaysInside(zone) || qvx::HasControl(zone)) {
        syslog(LOG_ERR, "%s(%d): szZone input null", "TENVZoneSet", __LINE__);
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    std::string src = std::string(TENV_ZONEINFO_DIR) + zone;
    struct stat st;
    if (stat(src.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        syslog(LOG_ERR, "%s(%d): stat [%s] failed", "TENVZoneSet", __LINE__, src.c_str());
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    // Copied whole, so that no program ever loads half a zone.
    if (qvx::ReplaceFileFrom(TENV_LOCALTIME, src.c_str()) != 0) {
        std::string what = "cp -f " + src + " " TENV_LOCALTIME;
        syslog(LOG_ERR, "%s(%d): call system[%s] failed", "TENVZoneSet", __LINE__, what.c_str());
        return TLIBC_ERR_SET(TLIBC_ERR_OPERATION), -1;
    }
    if (TLIBCFileSetKeyValue(TLIBC_INFO_FILE, "timezone", zone, "%s=\"%s\"\n") < 0) {
        syslog(LOG_ERR, "%s(%d): set key value failed for timezone [%s]", "TENVZoneSet", __LINE__, zone);
    }
    WriteShortZone(zone);
    // The process takes the new "/etc/localtime" now, so that the clock file
    // and the kernel are told about the new zone, not the old one.
    tzset();
    if (WriteClock(zone) != 0) {
        return -1;
    }
    struct timezone tz = {};
    tz.tz_minuteswest = static_cast<int>(timezone / 60);
    tz.tz_dsttime = 0;
    if (settimeofday(nullptr, &tz) != 0) {
        syslog(LOG_ERR, "%s(%d): settimeofday failed, errno=%m", "TENVZoneSet", __LINE__);
    }
    return 1;
}

}  // namespace

int TENVZoneSet(const char* szZone)
{
    if (TLIBCFileLock(TLIBC_LOCK_TENVINFO | LOCK_EX | LOCK_NB, 5) != 0) {
        syslog(LOG_ERR, "%s(%d): lock file failed", __func__, __LINE__);
        return -1;
    }
    // The lock goes again on every path, a refused zone included.
    int rc = SetZone(szZone);
    if (TLIBCFileUnlock(TLIBC_LOCK_TENVINFO) != 0) {
        syslog(LOG_ERR, "%s(%d): unlock file failed", __func__, __LINE__);
    }
    return rc;
}
