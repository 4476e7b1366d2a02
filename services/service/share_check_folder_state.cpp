/*
 * Tells what lies at an absolute path, following links: 1 for a folder, 0 when nothing or a
 * non-folder is there, and -1 for a bad path or a failing stat.
 */
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "core/err.h"
#include "services/service.h"

int TENVShareCheckFolderState(const char* szPath)
{
    // A lone "/" is refused along with relative paths.
    TLIBC_CHECK_ARG(szPath != nullptr && strlen(szPath) > 1 && szPath[0] == '/', -1);
    struct stat st;
    if (stat(szPath, &st) != 0) {
        if (errno == ENOENT) {
            return 0;
        }
        TLIBC_LOG_ERR("stat(%s) failed, errno=%d/%m", szPath, errno);
        return TLIBC_ERR_SET(TLIBC_ERR_STAT), -1;
    }
    return S_ISDIR(st.st_mode) ? 1 : 0;
}
