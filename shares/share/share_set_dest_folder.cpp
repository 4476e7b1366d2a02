// Making a move's destination folder, fresh or kept.
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <syslog.h>

#include "core/err.h"
#include "move_internal.h"
#include "qvx/remove_tree.h"
#include "shares/share_move.h"
#include "storage/err.h"

// With bKeep set, an existing folder is kept and 0 returned; a file or link still falls through to
// mkdir, which then fails. With bKeep clear, whatever stands there must pass RemovableFolder and
// is removed whole before mkdir.
int TENVShareSetDestFolder(const char* szPath, int bKeep, int mode)
{
    TLIBC_CHECK_ARG(nullptr != szPath && '\0' != szPath[0], -1);
    struct stat st;
    if (lstat(szPath, &st) == 0) {
        if (S_ISDIR(st.st_mode) && bKeep != 0) {
            return 0;
        }
        if (bKeep == 0) {
            if (!qvx::shares::move::RemovableFolder(szPath)) {
                TLIBC_LOG_ERR("Failed to rmdir : %s", szPath);
                return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
            }
            if (!qvx::RemoveTree(szPath)) {
                TLIBC_LOG_ERR("Failed to rmdir : %s", szPath);
                return TLIBC_ERR_SET(TENV_ERR_FOLDER_REMOVE), -1;
            }
        }
    }
    if (mkdir(szPath, static_cast<mode_t>(mode)) != 0) {
        const int err = errno;
        TLIBC_LOG_ERR("Failed to mkdir : %s , reason=%s", szPath, strerror(err));
        // ENOSPC maps to disk full; every other mkdir failure, an existing entry included, maps to
        // the mkdir error.
        return TLIBC_ERR_SET(err == ENOSPC ? static_cast<int>(TLIBC_ERR_DISK_FULL) : static_cast<int>(TENV_ERR_MKDIR)),
               -1;
    }
    return 0;
}
