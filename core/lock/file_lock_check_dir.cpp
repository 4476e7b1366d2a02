#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/err.h"
#include "core/lock.h"
#include "qvx/raii.h"
#include "lock/lock_table.h"

// The lock directory must be a real directory, and the caller's (root's)
// alone: a symbolic link or a file planted at its name would put the lock
// files elsewhere or nowhere, a folder another user made first in /tmp
// would let that user plant or remove the lock files, and one others may
// enter lets them open a lock file and hold it. Made 0700, and put back to
// 0700 on its descriptor when found wider.
static int CheckLockDir()
{
    if (mkdir(TLIBC_LOCK_DIR, 0700) != 0 && errno != EEXIST) {
        TLIBC_LOG_ERR("mkdir(%s) failed, errno=%d/%m", TLIBC_LOCK_DIR, errno);
        return TLIBC_ERR_SET(TLIBC_ERR_LOCK_DIR), -1;
    }
    qvx::Fd dir(open(TLIBC_LOCK_DIR, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!dir || fstat(dir.get(), &st) != 0) {
        TLIBC_LOG_ERR("%s is not a directory", TLIBC_LOCK_DIR);
        return TLIBC_ERR_SET(TLIBC_ERR_LOCK_DIR), -1;
    }
    if (st.st_uid != geteuid()) {
        TLIBC_LOG_ERR("%s belongs to another user (%u), not trusted", TLIBC_LOCK_DIR, static_cast<unsigned>(st.st_uid));
        return TLIBC_ERR_SET(TLIBC_ERR_LOCK_DIR), -1;
    }
    if ((st.st_mode & 07777) != 0700 && fchmod(dir.get(), 0700) != 0) {
        TLIBC_LOG_ERR("cannot make %s a directory of mode 0700, errno=%d/%m", TLIBC_LOCK_DIR, errno);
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
        if (lstat(row->path, &st) == 0 && qvx::lock::LockFilePlain(st)) {
            continue;
        }
        // Made without following a link and without truncating; whatever is at
        // the name must turn out to be a regular file.
        if (!qvx::lock::OpenLockFile(row->path)) {
            TLIBC_LOG_ERR("lock file %s cannot be made, errno=%d/%m", row->path, errno);
            return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
        }
    }
    return 0;
}
