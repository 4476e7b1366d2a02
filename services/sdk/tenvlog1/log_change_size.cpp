#include <sys/stat.h>
#include <syslog.h>

#include "core/err.h"
#include "sdk/tenvlog1/tenvlog1_internal.h"
#include "services/eventlog.h"

namespace {

const char* PathOfType(int logType)
{
    switch (logType) {
    case 1:
        return "/var/log/tenvsys.log";
    case 2:
        return "/var/log/tenvman1.log";
    case 3:
        return "/var/log/tenvconn.log";
    case 5:
        return "/var/log/tenvbackup.log";
    case 6:
        return "/var/log/tenvcopy.log";
    case 7:
        return "/var/log/tenvnetbkp.log";
    case 8:
        return "/var/log/tenvsur.log";
    default:
        return nullptr;
    }
}

}  // namespace

int TENVLogChangeSize(int newMax, int logType)
{
    const char* path = PathOfType(logType);
    TLIBC_CHECK_ARG(path != nullptr && newMax >= 0, -1);
    struct stat st {};
    if (lstat(path, &st) != 0) {
        syslog(LOG_ERR, "TENVLogChangeSize : logfile %s not existed", path);
        return 0;
    }
    // Measured again under the ring's lock: a size taken here would be stale
    // once another caller's shrink or record lands.
    return qvx::eventlog::ShrinkToFit(path, newMax);
}
