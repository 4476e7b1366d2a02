#include <cerrno>
#include <climits>
#include <sys/statfs.h>
#include <syslog.h>
#include <unistd.h>

#include "fs/fs_type_table.h"
#include "storage/fs.h"

int TENVGetFSType(const char* szPath, int bFallback)
{
    struct statfs st;
    if (szPath != nullptr) {
        if (statfs(szPath, &st) == 0) {
            return qvx::storage::FSTypeFromMagic(st.f_type);
        }
        if (errno != ENOENT) {
            return FS_TYPE_UNKNOWN;
        }
    }
    // A path that is gone (a folder being removed) is answered for the
    // working directory when the caller allows it.
    if (!bFallback) {
        return FS_TYPE_UNKNOWN;
    }
    char cwd[4097];
    if (getcwd(cwd, sizeof(cwd)) == nullptr) {
        return FS_TYPE_UNKNOWN;
    }
    if (statfs(cwd, &st) != 0) {
        syslog(LOG_ERR, "%s(%d) statfs failed", "TENVGetFSType", __LINE__);
        return FS_TYPE_UNKNOWN;
    }
    return qvx::storage::FSTypeFromMagic(st.f_type);
}
