#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/err.h"
#include "lock/lock_table.h"

namespace qvx::lock {

bool LockFilePlain(const struct stat& st)
{
    return S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_nlink == 1 && (st.st_mode & 07777) == 0600;
}

Fd OpenLockFile(const char* path)
{
    // Two rounds: what is planted again right after the unlink is not fought
    // over.
    for (int round = 0; round < 2; ++round) {
        Fd fd(open(path, O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
        struct stat st;
        if (!fd || fstat(fd.get(), &st) != 0) {
            return Fd();
        }
        if (!S_ISREG(st.st_mode)) {
            errno = EINVAL;
            return Fd();
        }
        if (st.st_uid == geteuid() && st.st_nlink == 1) {
            // Made now under a narrow umask, or wider by a locker of an
            // older system in this closed folder, where no one else could
            // open it: its mode set on the descriptor.
            if ((st.st_mode & 07777) != 0600 && fchmod(fd.get(), 0600) != 0) {
                return Fd();
            }
            return fd;
        }
        // Another's, or another name of some file (planted while the folder
        // was open to others): never changed, replaced.
        TLIBC_LOG_ERR("lock file %s is not the caller's alone (owner %u, %u links): replaced", path,
                      static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_nlink));
        fd.reset();
        if (unlink(path) != 0 && errno != ENOENT) {
            return Fd();
        }
    }
    errno = EEXIST;
    return Fd();
}

}  // namespace qvx::lock
