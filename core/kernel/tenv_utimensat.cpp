#include "core/kernel.h"

#include <fcntl.h>
#include <sys/stat.h>

// On the appliance this is call 348; on any other machine the same request is
// the C library's utimensat, with the 32-bit times widened.
int TENVUtimensat(int dirfd, const char* path, const TENVTIMESPEC times[2], int flags)
{
    struct timespec ts[2];
    const struct timespec* arg = nullptr;
    if (times != nullptr) {
        for (int i = 0; i < 2; ++i) {
            ts[i].tv_sec = static_cast<time_t>(times[i].tv_sec);
            ts[i].tv_nsec = static_cast<long>(times[i].tv_nsec);
        }
        arg = ts;
    }
    return utimensat(dirfd, path, arg, flags);
}
