/*
 * Free bytes open to unprivileged writers on the path's file system (f_bavail times f_bsize); 0 on
 * a bad path or failed statfs.
 */
#include <sys/statfs.h>
#include <syslog.h>

#include "storage/fs.h"

uint64_t TENVFSGetFSAvailSize(const char* szPath)
{
    if (szPath == nullptr || *szPath == '\0') {
        syslog(LOG_ERR, "%s(%d)bad parameter", __func__, __LINE__);
        return 0;
    }
    struct statfs st;
    if (statfs(szPath, &st) != 0) {
        return 0;
    }
    return static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_bsize);
}
