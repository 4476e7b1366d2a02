// A companion directory ready to receive copied metadata: made when missing;
// a file's own folder is emptied first, since what it held belonged to the
// file the copy replaces.
#include <sys/stat.h>

#include "core/err.h"
#include "qvx/run.h"
#include "shares/ea.h"

int EAPrepareDir(int kind, const char* szPath, char* szBuf, size_t cbBuf)
{
    TLIBC_CHECK_ARG(nullptr != szPath, -1);
    TLIBC_CHECK_ARG(nullptr != szBuf, -1);
    TLIBC_CHECK_ARG(kind == 0 || kind == 1, -1);
    if (EADirPath(kind, szPath, szBuf, cbBuf) != 0) {
        TLIBC_LOG_ERR("Failed to get EA path of %s.\n", szPath);
        return -1;
    }
    struct stat st;
    if (lstat(szBuf, &st) == 0) {
        if (kind == 1) {
            return 0;
        }
        if (!qvx::Run(qvx::Program({"/bin/rm", "-rf", szBuf})).Ok()) {
            TLIBC_LOG_ERR("Failed to rm -rf %s.\n", szBuf);
            return -1;
        }
    }
    return EAMkdir(kind == 0, szBuf);
}
