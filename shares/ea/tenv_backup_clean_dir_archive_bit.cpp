// Clearing a directory's DOS archive bit once a backup copied its entries.
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <syslog.h>

#include "core/err.h"
#include "qvx/raii.h"
#include "shares/ea.h"

int TENVBackupCleanDirArchiveBit(const char* szDir)
{
    TLIBC_CHECK_ARG(nullptr != szDir, -1);
    qvx::Dir dir(opendir(szDir));
    if (!dir) {
        TLIBC_LOG_ERR("opendir() failed!! szDir=[%s], errno=[%d/%m]", szDir, errno);
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        return -1;
    }
    int fd = dirfd(dir.get());
    if (fd < 0) {
        TLIBC_LOG_ERR("Fail to get the file descriptor associated with the directory stream (%s), errno=[%d/%m]", szDir,
                      errno);
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        return -1;
    }
    // A file system without DOS bits refuses the command; the backup has
    // nothing to undo then.
    fcntl(fd, F_CLRSMB_ARCHIVE);
    return 0;
}
