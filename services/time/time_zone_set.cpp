#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/time.h>

#include "core/conf.h"
#include "core/err.h"
#include "core/file.h"
#include "qvx/line_value.h"
#include "qvx/replace_file.h"
#include "services/power.h"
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

// What "timezone" holds: its value, or nothing when it (or the settings
// file) is absent. false when the settings cannot be read.
bool ReadSetting(std::optional<std::string>* pValue)
{
    if (TLIBCFileExist(TLIBC_INFO_FILE) != 1) {
        return true;
    }
    const int needed = TLIBCFileGetKeyValue(TLIBC_INFO_FILE, "timezone", nullptr, 0, 0);
    if (needed <= 0) {
        return needed == 0;
    }
    std::string value(static_cast<size_t>(needed), '\0');
    if (TLIBCFileGetKeyValue(TLIBC_INFO_FILE, "timezone", value.data(), needed, 0) <= 0) {
        return false;
    }
    value.resize(strlen(value.c_str()));
    *pValue = std::move(value);
    return true;
}

// The four places, the setting first: a setting that cannot be written
// fails the call before anything else changes, or the next boot would put
// the old zone back over the new one. *pChanged tells whether
// "/etc/localtime" now holds the new zone.
int SetZone(const char* zone, bool* pChanged)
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
    // A setting that names the zone already is not written again: every
    // boot sets the zone it had, on a volume that may be full.
    std::optional<std::string> old;
    if (!ReadSetting(&old)) {
        syslog(LOG_ERR, "%s(%d): get key value failed for timezone", "TENVZoneSet", __LINE__);
        return -1;
    }
    const bool write = old != zone;
    if (write && TLIBCFileSetKeyValue(TLIBC_INFO_FILE, "timezone", zone, "%s=\"%s\"\n") < 0) {
        syslog(LOG_ERR, "%s(%d): set key value failed for timezone [%s]", "TENVZoneSet", __LINE__, zone);
        return -1;
    }
    // Copied whole, so that no program ever loads half a zone.
    if (qvx::ReplaceFileFrom(TENV_LOCALTIME, src.c_str()) != 0) {
        std::string what = "cp -f " + src + " " TENV_LOCALTIME;
        syslog(LOG_ERR, "%s(%d): call system[%s] failed", "TENVZoneSet", __LINE__, what.c_str());
        TLIBC_ERR_SET(TLIBC_ERR_OPERATION);
        // The setting goes back to the zone "/etc/localtime" still holds;
        // the failure reported is the copy's.
        const int err = TLIBCErrGet();
        const char* errFile = TLIBCErrGetFile();
        const int errLine = TLIBCErrGetLine();
        if (write && (old ? TLIBCFileSetKeyValue(TLIBC_INFO_FILE, "timezone", old->c_str(), "%s=\"%s\"\n") < 0
                          : TLIBCFileRemoveKey(TLIBC_INFO_FILE, "timezone") < 0)) {
            syslog(LOG_ERR, "%s(%d): putting back timezone [%s] failed", "TENVZoneSet", __LINE__,
                   old ? old->c_str() : "");
        }
        TLIBCErrSet(err, errFile, errLine);
        return -1;
    }
    *pChanged = true;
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
    bool changed = false;
    int rc = SetZone(szZone, &changed);
    if (changed) {
        // The board keeps its power-on times in UTC, converted with the zone
        // in force when they were sent: sent again with the new one, under
        // the settings lock the power schedule's writers hold. A model
        // without the board fails here; the zone stands all the same.
        const int err = TLIBCErrGet();
        const char* errFile = TLIBCErrGetFile();
        const int errLine = TLIBCErrGetLine();
        if (TENVAutoPowerOnSet() < 0) {
            syslog(LOG_ERR, "%s(%d): sending the power-on times again failed", __func__, __LINE__);
        }
        TLIBCErrSet(err, errFile, errLine);
    }
    if (TLIBCFileUnlock(TLIBC_LOCK_TENVINFO) != 0) {
        syslog(LOG_ERR, "%s(%d): unlock file failed", __func__, __LINE__);
    }
    return rc;
}
