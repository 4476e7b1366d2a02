#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "core/conf.h"
#include "core/err.h"
#include "qvx/io.h"
#include "qvx/line_value.h"
#include "qvx/open_regular.h"
#include "qvx/raii.h"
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

// The zone file copied over "/etc/localtime" whole, so that no program ever
// loads half a zone.
bool CopyZone(const std::string& src)
{
    qvx::File in(fopen(src.c_str(), "re"));
    if (!in) {
        return false;
    }
    int rc = qvx::ReplaceFile(TENV_LOCALTIME, [&](qvx::FileSink& out) {
        char buf[8192];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), in.get())) > 0) {
            out.Write({buf, n});
        }
        return ferror(in.get()) == 0 ? true : (TLIBC_ERR_SET(TLIBC_ERR_READ), false);
    });
    return rc == 0;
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

// Whether the clock file holds exactly text already: every boot sets the
// zone it had, and then the file is not written again.
bool ClockHolds(const std::string& text)
{
    qvx::Fd fd;
    struct stat st {};
    if (qvx::OpenRegular(TENV_CLOCK_FILE, O_RDONLY, qvx::Trust::kAny, &fd, &st) != qvx::Opened::kOk ||
        static_cast<size_t>(st.st_size) != text.size()) {
        return false;
    }
    std::string now(text.size(), '\0');
    return qvx::ReadFull(fd.get(), now.data(), now.size()) == text.size() && now == text;
}

// The clock file through its ".tmp" twin; the "UTC" line tells whether the
// zone now in force keeps daylight-saving time. 0, or -1 with 0x0B00.
int WriteClock(const char* zone)
{
    const std::string text =
        std::string("ZONE=Timezone/") + zone + "\nUTC=" + (daylight == 1 ? "true" : "false") + "\nARC=false\n";
    if (ClockHolds(text)) {
        return 0;
    }
    int fd = open(TENV_CLOCK_TMP, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    FILE* fp = fd >= 0 && fchmod(fd, 0644) == 0 ? fdopen(fd, "w") : nullptr;  // whatever the umask
    if (fp == nullptr) {
        syslog(LOG_ERR, "%s(%d): fopen SZF_CLOCK_TMP failed", "TENVZoneSet", __LINE__);
        if (fd >= 0) {
            close(fd);
            unlink(TENV_CLOCK_TMP);
        }
        return TLIBC_ERR_SET(TLIBC_ERR_WRITE), -1;
    }
    const char* failed = nullptr;
    if (fputs(text.c_str(), fp) < 0 || fflush(fp) != 0) {
        failed = "fflush";
    } else if (fsync(fileno(fp)) != 0) {
        failed = "fsync";
    }
    if (fclose(fp) != 0 && failed == nullptr) {
        failed = "fclose";
    }
    if (failed != nullptr) {
        syslog(LOG_ERR, "%s(%d): %s failed", "TENVZoneSet", __LINE__, failed);
        unlink(TENV_CLOCK_TMP);
        return TLIBC_ERR_SET(TLIBC_ERR_WRITE), -1;
    }
    if (rename(TENV_CLOCK_TMP, TENV_CLOCK_FILE) != 0) {
        syslog(LOG_ERR, "%s(%d): rename %s failed, errno=%m", "TENVZoneSet", __LINE__, TENV_CLOCK_TMP);
        unlink(TENV_CLOCK_TMP);
        return TLIBC_ERR_SET(TLIBC_ERR_RENAME), -1;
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
    if (!CopyZone(src)) {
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
