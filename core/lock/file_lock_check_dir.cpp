#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/err.h"
#include "core/lock.h"
#include "qvx/raii.h"
#include "lock/lock_table.h"

// The lock directory must be a real directory, and the caller's own: a
// symbolic link or a file planted at its name would put the lock files
// elsewhere or nowhere, and a folder another user made first in /tmp would
// let that user plant or remove the lock files. One of the caller's own that
// others may write goes back to 0755.
static int CheckLockDir()
{
    struct stat st;
    if (lstat(TLIBC_LOCK_DIR, &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            TLIBC_LOG_ERR("%s is not a directory", TLIBC_LOCK_DIR);
            return TLIBC_ERR_SET(TLIBC_ERR_LOCK_DIR), -1;
        }
        if (st.st_uid != geteuid()) {
            TLIBC_LOG_ERR("%s belongs to another user (%u), not trusted", TLIBC_LOCK_DIR,
                          static_cast<unsigned>(st.st_uid));
            return TLIBC_ERR_SET(TLIBC_ERR_LOCK_DIR), -1;
        }
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && chmod(TLIBC_LOCK_DIR, 0755) != 0) {
            TLIBC_LOG_ERR("cannot make %s a directory of mode 0755, errno=%d/%m", TLIBC_LOCK_DIR, errno);
            return TLIBC_ERR_SET(TLIBC_ERR_LOCK_DIR), -1;
        }
        return 0;
    }
    if (mkdir(TLIBC_LOCK_DIR, 0700) != 0 && errno != EEXIST) {
        TLIBC_LOG_ERR("mkdir(%s) failed, errno=%d/%m", TLIBC_LOCK_DIR, errno);
        return TLIBC_ERR_SET(TLIBC_ERR_LOCK_DIR), -1;
    }
    if (lstat(TLIBC_LOCK_DIR, &st) != 0 || !S_ISDIR(st.st_mode) || chmod(TLIBC_LOCK_DIR, 0755) != 0) {
        TLIBC_LOG_ERR("cannot make %s a directory of mode 0755, errno=%d/%m", TLIBC_LOCK_DIR, errno);
        return TLIBC_ERR_SET(TLIBC_ERR_LOCK_DIR), -1;
    }
    return 0;
}

int TLIBIFileLockCheckDir(void)
{
    if (CheckLockDir() != 0) {
        return -1;
    }
    for (TLIB_FILE_LOCK* row = g_fileLocks; row->bit != 0; row++) {
        struct stat st;
        if (lstat(row->path, &st) == 0 && S_ISREG(st.st_mode)) {
            continue;
        }
        // Made without following a link and without truncating; whatever is at
        // the name must turn out to be a regular file.
        qvx::Fd fd(open(row->path, O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
        if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
            TLIBC_LOG_ERR("lock file %s cannot be made, errno=%d/%m", row->path, errno);
            return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
        }
    }
    return 0;
}
