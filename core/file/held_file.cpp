#include "qvx/held_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvx {

namespace {

int LockWaiting(int fd, int how)
{
    int rc;
    while ((rc = flock(fd, how)) != 0 && errno == EINTR) {
    }
    return rc;
}

}  // namespace

Fd CreateHeld(int dirfd, const char* name, mode_t mode)
{
    Fd fd(openat(dirfd, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_LARGEFILE, mode));
    if (!fd) {
        return fd;
    }
    // Between the create and the lock another process may have found the
    // file unlocked, taken it for a leftover and removed it.
    struct stat st {};
    if (LockWaiting(fd.get(), LOCK_EX) != 0 || fstat(fd.get(), &st) != 0) {
        const int err = errno;
        unlinkat(dirfd, name, 0);
        errno = err;
        return Fd();
    }
    if (st.st_nlink == 0) {
        errno = EAGAIN;
        return Fd();
    }
    return fd;
}

Fd TakeUnheld(int dirfd, const char* name, bool wait)
{
    Fd fd(openat(dirfd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_LARGEFILE));
    struct stat st {};
    if (!fd || fstat(fd.get(), &st) != 0) {
        return Fd();
    }
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return Fd();
    }
    if (LockWaiting(fd.get(), wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
        return Fd();
    }
    // Still the same file at the name: not removed and made anew meanwhile.
    struct stat now {};
    if (fstatat(dirfd, name, &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
        errno = ENOENT;
        return Fd();
    }
    return fd;
}

}  // namespace qvx
