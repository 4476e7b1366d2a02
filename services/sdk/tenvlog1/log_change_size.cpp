#include <sys/stat.h>
#include <syslog.h>

#include "core/err.h"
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
    if (st.st_size <= newMax) {
        return 0;
    }
    return LOGIFileShrink(static_cast<int>(st.st_size - newMax), path);
}
