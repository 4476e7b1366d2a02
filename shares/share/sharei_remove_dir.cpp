// Removing a share folder (or a staging copy of one) with its metadata.
#include <cstring>
#include <sys/stat.h>
#include <syslog.h>

#include "core/err.h"
#include "move_internal.h"
#include "shares/ea.h"
#include "shares/share_move.h"

int SHAREIRemoveDir(const char* szPath, int type)
{
    if (szPath == nullptr || type < 0) {
        syslog(LOG_ERR, "%s:%d Bad arguments; type = [%d], szPath = [%s]\n", __FILE_NAME__, __LINE__, type,
               szPath != nullptr ? szPath : "(null)");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    // Only type 0 removes anything (a type with bit 1 set never does), and
    // only below "/volume".
    if (type != 0 || strncmp(szPath, "/volume", 7) != 0) {
        return 1;
    }
    // A volume root, a path that climbs out or one that leads through a link
    // would take more than one folder with it.
    if (!qvx::shares::move::RemovableFolder(szPath)) {
        TLIBC_LOG_ERR("Bad arguments; type = [%d], szPath = [%s]\n", type, szPath);
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    struct stat st;
    if (lstat(szPath, &st) != 0 || !S_ISDIR(st.st_mode)) {
        return 1;
    }
    if (!qvx::shares::move::RemoveTree(szPath)) {
        TLIBC_LOG_ERR("Failed to remove %s", szPath);
        return TLIBC_ERR_SET(TLIBC_ERR_WRITE), -1;
    }
    TENVEARemove(szPath, -1, nullptr);
    return 1;
}
