#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/err.h"
#include "qvx/open_regular.h"

namespace qvx {

bool Trusted(const struct stat& st, Trust trust)
{
    return trust == Trust::kAny || (st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0);
}

Opened OpenRegular(const char* path, int flags, Trust trust, Fd* fd, struct stat* st)
{
    return OpenRegularAt(AT_FDCWD, path, flags, trust, fd, st);
}

Opened OpenRegularAt(int dirFd, const char* path, int flags, Trust trust, Fd* fd, struct stat* st)
{
    struct stat own;
    st = st != nullptr ? st : &own;
    // A cut waits until the file is taken: another's would be cut first.
    fd->reset(
        ::openat(dirFd, path, (flags & ~(O_CREAT | O_TRUNC)) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_LARGEFILE));
    if (!*fd) {
        const int err = errno;
        if (err == ENOENT) {
            return Opened::kAbsent;
        }
        // O_NOFOLLOW answers a link with ELOOP (or EMLINK on some kernels);
        // ask the name itself rather than trust the code alone.
        if ((err == ELOOP || err == EMLINK) && fstatat(dirFd, path, st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(st->st_mode)) {
            TLIBC_LOG_ERR("%s is a symbolic link, not followed", path);
            errno = err;
            return Opened::kLink;
        }
        // A FIFO opened for writing without a reader, or a device without
        // its driver, fails here: still no regular file.
        if ((err == ENXIO || err == ENODEV) && fstatat(dirFd, path, st, AT_SYMLINK_NOFOLLOW) == 0 &&
            !S_ISREG(st->st_mode)) {
            TLIBC_LOG_ERR("%s is not a regular file", path);
            errno = err;
            return Opened::kNotRegular;
        }
        TLIBC_LOG_ERR("open(%s) failed, errno=%d", path, err);
        errno = err;
        return Opened::kFailed;
    }
    if (fstat(fd->get(), st) != 0) {
        const int err = errno;
        TLIBC_LOG_ERR("fstat(%s) failed, errno=%d", path, err);
        fd->reset();
        errno = err;
        return Opened::kFailed;
    }
    if (!S_ISREG(st->st_mode)) {
        TLIBC_LOG_ERR("%s is not a regular file", path);
        fd->reset();
        return Opened::kNotRegular;
    }
    if (!Trusted(*st, trust)) {
        TLIBC_LOG_ERR("%s is not root's alone (owner %u, mode %04o), not trusted", path,
                      static_cast<unsigned>(st->st_uid), static_cast<unsigned>(st->st_mode & 07777));
        fd->reset();
        return Opened::kUntrusted;
    }
    if ((flags & O_TRUNC) != 0 && (flags & O_ACCMODE) != O_RDONLY) {
        if (ftruncate(fd->get(), 0) != 0) {
            const int err = errno;
            TLIBC_LOG_ERR("cutting %s failed, errno=%d", path, err);
            fd->reset();
            errno = err;
            return Opened::kFailed;
        }
        st->st_size = 0;
    }
    return Opened::kOk;
}

Opened OpenOrMakeRegular(const char* path, int flags, mode_t mode, Trust trust, Fd* fd)
{
    for (;;) {
        const Opened r = OpenRegular(path, flags, trust, fd);
        if (r != Opened::kAbsent) {
            return r;
        }
        // Made writable by others (an open umask), it would be refused by
        // the next open as root's alone.
        const mode_t made = trust == Trust::kRootOnly ? mode & ~(S_IWGRP | S_IWOTH) : mode;
        fd->reset(::open(path, (flags & ~O_TRUNC) | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_LARGEFILE, made));
        if (*fd) {
            return Opened::kOk;
        }
        if (errno != EEXIST) {
            const int err = errno;
            TLIBC_LOG_ERR("creating %s failed, errno=%d", path, err);
            errno = err;
            return Opened::kFailed;
        }
        // Made (or planted) meanwhile: looked at again.
    }
}

}  // namespace qvx
