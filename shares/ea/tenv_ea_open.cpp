// Opening a metadata stream of a file, its companion directory made and
// older metadata converted on the way.
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "core/err.h"
#include "ea_internal.h"
#include "shares/ea.h"

int ea::OpenStream(int kind, const char* szPath, const char* szStream, int flags)
{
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
        // the stream opened below holds what the conversion found. One
        // that could not be converted is not hidden under an empty stream
        // made in its place.
        if (ea::HasOldForm(szStream) && ea::Upgrade(szPath, szStream) < 0) {
            return -1;
        }
    }
    int fd = ea::OpenStreamFile(eaPath, flags);
    if (fd < 0) {
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
    }
    return fd;
}

int TENVEAOpen(int kind, const char* szPath, const char* szStream, int flags)
{
    TLIBC_CHECK_ARG(nullptr != szPath, -1);
    TLIBC_CHECK_ARG(nullptr != szStream, -1);
    TLIBC_CHECK_ARG(0 == kind || 1 == kind, -1);
    // The file's folder is held once, as the caller named it; the companion
    // folders made, the conversion and the open go from it.
    const ea::HeldFolder held(szPath);
    if (!held) {
        TLIBC_ERR_SET(errno == EINVAL ? TLIBC_ERR_BAD_PARAM : TLIBC_ERR_OPEN);
        return -1;
    }
    return ea::OpenStream(kind, held.path(), szStream, flags);
}
