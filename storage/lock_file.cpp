#include "lock_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace storage_lock {

qvx::Fd OpenLockFile(const char* path)
{
    // O_NONBLOCK: a FIFO planted at the name would otherwise stall the open.
    qvx::Fd fd(open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    if (!fd) {
        return fd;
    }
    struct stat st;
    if (fstat(fd.get(), &st) != 0) {
        return qvx::Fd();
    }
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return qvx::Fd();
    }
    return fd;
}

}  // namespace storage_lock
