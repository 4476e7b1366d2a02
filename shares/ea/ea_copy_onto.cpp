#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ea_internal.h"
#include "qvx/io.h"
#include "qvx/raii.h"

namespace ea {

bool CopyOnto(const char* szSrc, const char* szDst)
{
    qvx::Fd src(open(szSrc, O_RDONLY | O_CLOEXEC));
    struct stat from;
    if (!src || fstat(src.get(), &from) != 0 || S_ISDIR(from.st_mode)) {
        return false;
    }
    struct stat at;
    if (lstat(szDst, &at) == 0) {
        // A folder is never emptied to make room, and a copy into it would
        // land on whatever its writers put inside under the source's name.
        if (S_ISDIR(at.st_mode) || (at.st_dev == from.st_dev && at.st_ino == from.st_ino)) {
            return false;
        }
        if (!S_ISREG(at.st_mode) && unlink(szDst) != 0 && errno != ENOENT) {
            return false;
        }
    }
    // A file already there keeps its mode and owner, as with cp; a new one
    // takes the source's permissions under the umask. No wait on a fifo put
    // in its place after the look.
    constexpr int kFlags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    qvx::Fd dst(open(szDst, kFlags, from.st_mode & 0777));
    if (!dst && errno != ENOENT && unlink(szDst) == 0) {
        // As "cp -f": a file that cannot be opened is replaced.
        dst.reset(open(szDst, kFlags | O_EXCL, from.st_mode & 0777));
    }
    struct stat to;
    if (!dst || fstat(dst.get(), &to) != 0 || !S_ISREG(to.st_mode)) {
        return false;
    }
    char buf[64 * 1024];
    for (;;) {
        errno = 0;
        const size_t n = qvx::ReadFull(src.get(), buf, sizeof buf);
        const bool end = n < sizeof buf;
        if ((end && errno != 0) || !qvx::WriteAll(dst.get(), buf, n)) {
            return false;
        }
        if (end) {
            return dst.close() == 0;
        }
    }
}

}  // namespace ea
