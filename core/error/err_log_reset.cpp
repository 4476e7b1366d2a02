#include <fcntl.h>
#include <unistd.h>

#include "core/err.h"
#include "qvx/open_regular.h"
#include "qvx/raii.h"

int TLIBCErrLogReset(const char* path)
{
    if (path == nullptr) {
        return 0;
    }
    // Cut only once taken as root's own log: never through a link, never
    // another's file.
    qvx::Fd fd;
    if (qvx::OpenOrMakeRegular(path, O_WRONLY, 0666, qvx::Trust::kRootOnly, &fd) != qvx::Opened::kOk) {
        return 0;
    }
    if (ftruncate(fd.get(), 0) != 0) {
        return -1;
    }
    fsync(fd.get());
    return fd.close();
}
