// Opening a metadata stream of a file, its companion directory made and
// older metadata converted on the way.
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "core/err.h"
#include "ea_internal.h"
#include "shares/ea.h"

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
        int fd = ea::OpenStreamFile(eaPath, flags & ~(O_CREAT | O_EXCL));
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
    int fd = ea::OpenStreamFile(eaPath, flags);
    if (fd < 0) {
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
    }
    return fd;
}
