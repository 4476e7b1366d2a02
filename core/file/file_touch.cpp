#include <fcntl.h>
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
    // make its target.
    int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        TLIBC_LOG_ERR("file exist: %s, errno=%m", path);
        return -1;
    }
    close(fd);
    return 0;
}
