#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/err.h"
#include "core/lock.h"
#include "qvx/move_aside.h"
#include "qvx/raii.h"
#include "lock/lock_table.h"

// Whether st shows a folder of the caller's that no one else could have
// entered (one made now under a narrow umask included).
static bool Closed(const struct stat& st)
{
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// The lock directory must be a real directory, the caller's (root's) alone,
// and never one that others could enter: a symbolic link or a file planted
// at its name would put the lock files elsewhere or nowhere, a folder
// another user made first in /tmp would let that user plant or remove the
// lock files, and in one others could enter (root's of an older system,
// 0755) a user may have opened a lock file and hold its lock for as long as
// they like, whatever its mode is now. Such a thing is not adopted with what
// it holds: it is moved aside and a fresh folder, 0700, made.
static int CheckLockDir()
{
    for (int round = 0; round < 3; ++round) {
        if (mkdir(TLIBC_LOCK_DIR, 0700) != 0 && errno != EEXIST) {
            TLIBC_LOG_ERR("mkdir(%s) failed, errno=%d/%m", TLIBC_LOCK_DIR, errno);
            return TLIBC_ERR_SET(TLIBC_ERR_LOCK_DIR), -1;
        }
        qvx::Fd dir(open(TLIBC_LOCK_DIR, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st;
        if (dir && fstat(dir.get(), &st) == 0 && Closed(st)) {
            // Made now under a narrow umask: the mode is the folder's own.
            if ((st.st_mode & 07777) != 0700 && fchmod(dir.get(), 0700) != 0) {
                TLIBC_LOG_ERR("cannot make %s a directory of mode 0700, errno=%d/%m", TLIBC_LOCK_DIR, errno);
                return TLIBC_ERR_SET(TLIBC_ERR_LOCK_DIR), -1;
            }
            return 0;
        }
        if (!qvx::MoveAside(TLIBC_LOCK_DIR, Closed)) {
            break;
        }
    }
    TLIBC_LOG_ERR("%s cannot be made the caller's alone", TLIBC_LOCK_DIR);
    return TLIBC_ERR_SET(TLIBC_ERR_LOCK_DIR), -1;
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
