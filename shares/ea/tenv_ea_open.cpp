// Opening a metadata stream of a file, its companion directory made and
// older metadata converted on the way.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qvx/raii.h"

#include "core/err.h"
#include "ea_internal.h"
#include "shares/ea.h"

namespace {

// A stream opened as its readers and writers may rely on: anyone may put a
// FIFO or a link at a stream's name in the folder, or another name of a
// file root keeps elsewhere. Opened without following a link and without
// waiting on a FIFO; anything but a regular file of one link is refused
// (EINVAL) before it is cut or used; the descriptor then blocks as usual.
int OpenStream(const char* eaPath, int flags)
{
    qvx::Fd fd(open(eaPath, (flags & ~O_TRUNC) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0777));
    if (!fd) {
        return -1;
    }
    struct stat st;
    if (fstat(fd.get(), &st) != 0) {
        return -1;
    }
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1) {
        errno = EINVAL;
        return -1;
    }
    const int fl = fcntl(fd.get(), F_GETFL);
    if (fl < 0 || fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK) != 0 ||
        ((flags & O_TRUNC) != 0 && (flags & O_ACCMODE) != O_RDONLY && ftruncate(fd.get(), 0) != 0)) {
        return -1;
    }
    return fd.release();
}

}  // namespace

int TENVEAOpen(int kind, const char* szPath, const char* szStream, int flags)
{
    TLIBC_CHECK_ARG(nullptr != szPath, -1);
    TLIBC_CHECK_ARG(nullptr != szStream, -1);
    TLIBC_CHECK_ARG(0 == kind || 1 == kind, -1);
    char eaPath[4096];
    if (EAPath(kind, szPath, szStream, eaPath, sizeof eaPath) != 0) {
        return -1;
    }
    // A stream is read and written only in the file's own "@eaDir", and
    // never through a link in its place.
    if (ea::CompanionAt(szPath, eaPath) == qvx::Reach::kOutside) {
        errno = ELOOP;
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        return -1;
    }
    flags |= O_NOFOLLOW;
    if (flags & O_CREAT) {
        char dir[4096];
        if (EADirPath(kind, szPath, dir, sizeof dir) != 0 || EAMkdir(kind == 0, dir) != 0) {
            return -1;
        }
    }
    if (kind == 1) {
        int fd = OpenStream(eaPath, flags & ~(O_CREAT | O_EXCL));
        if (fd >= 0 && (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) {
            close(fd);
            errno = EEXIST;
            fd = -1;
        }
        if (fd >= 0 || errno != ENOENT) {
            if (fd < 0) {
                TLIBC_ERR_SET(TLIBC_ERR_OPEN);
            }
            return fd;
        }
        // A file whose metadata a client wrote in an older form keeps it:
        // whatever the conversion found, the open below tells the caller.
        TENVEAUpgrade(szPath, szStream);
    }
    int fd = OpenStream(eaPath, flags);
    if (fd < 0) {
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
    }
    return fd;
}
