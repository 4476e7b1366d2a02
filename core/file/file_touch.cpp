#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/err.h"
#include "core/file.h"

int TLIBCFileTouch(const char* path)
{
    if (path == nullptr) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        TLIBC_LOG_ERR("Bad parameters");
        return -1;
    }
    if (TLIBCFileExist(path)) {
        return 0;
    }
    // A link to nothing planted at the name is refused, never followed to
    // make its target. Made exclusively, so that the mode goes only on a
    // file of this call's own, whatever the umask.
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    struct stat st;
    if (fd < 0 && errno == EEXIST && lstat(path, &st) == 0 && S_ISREG(st.st_mode)) {
        return 0;  // made meanwhile
    }
    if (fd < 0 || fchmod(fd, 0644) != 0) {
        TLIBC_LOG_ERR("file exist: %s, errno=%m", path);
        if (fd >= 0) {
            close(fd);
        }
        return -1;
    }
    close(fd);
    return 0;
}
