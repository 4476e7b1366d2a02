#include <cerrno>
#include <fcntl.h>

#include "core/err.h"
#include "core/file.h"

// A kernel that lacks or refuses the call is told apart from a failure of it.
static int TimeErr(int err)
{
    return err == EPERM || err == EACCES || err == ENOSYS ? TLIBC_ERR_KERNEL_CALL : TLIBC_ERR_FILE_TIME;
}

int TLIBCFileUTime(const char* szFilePath, int flags, const int* pTime)
{
    // The logged condition spells NULL as the appliance prints it.
    // clang-format off
    TLIBC_CHECK_ARG(((void *)0) != szFilePath, -1);
    // clang-format on
    if (flags & TLIBC_UTIME_CRTIME) {
        // The logged condition spells NULL as the appliance prints it.
        // clang-format off
        TLIBC_CHECK_ARG(((void *)0) != pTime, -1);
        // clang-format on
    }
    if (flags & TLIBC_UTIME_AMTIME) {
        TENVTIMESPEC ts[2];
        if (pTime != nullptr) {
            ts[0] = {pTime[0], pTime[1]};
            ts[1] = {pTime[2], pTime[3]};
        }
        int at = (flags & TLIBC_UTIME_NOFOLLOW) ? AT_SYMLINK_NOFOLLOW : 0;
        if (TENVUtimensat(AT_FDCWD, szFilePath, pTime != nullptr ? ts : nullptr, at) < 0) {
            TLIBC_ERR_SET(TimeErr(errno));
            if (flags & TLIBC_UTIME_LOG) {
                TLIBC_LOG_ERR("failed to __NR_utimensat [%s], err: %m", szFilePath);
            }
            return -1;
        }
    }
    if (flags & TLIBC_UTIME_CRTIME) {
        TENVTIMESPEC cr = {pTime[4], pTime[5]};
        if (TENVUtime(szFilePath, &cr) < 0) {
            TLIBC_ERR_SET(TimeErr(errno));
            if (flags & TLIBC_UTIME_LOG) {
                TLIBC_LOG_ERR("failed to TENVUtime [%s], err: %m", szFilePath);
            }
            return -1;
        }
    }
    return 0;
}
