/*
 * Reads an array's resync state through one ioctl answer of three little-endian 64-bit words and
 * maps them to none, pending or running.
 */
#include <cerrno>
#include <sys/ioctl.h>

#include "core/err.h"
#include "qvx/le.h"
#include "storage/err.h"
#include "storage/raid.h"
#include "storage_log.h"

int TENVRAIDRebuildStatusGet(int fd, RAID_SYNC_STATUS* pStatus)
{
    TLIBC_CHECK_ARG(fd >= 0 && pStatus != nullptr, -1);
    // Three 64-bit words: running, done, total.
    unsigned char b[24] = {};
    if (ioctl(fd, 0x80180960UL, b) != 0) {
        // ENODEV maps to TENV_ERR_NO_VOLUME, which TENVRAIDInfoEnum treats as a vanished array.
        if (errno == ENODEV) {
            return TLIBC_ERR_SET(TENV_ERR_NO_VOLUME), -1;
        }
        TENV_LOG_DEBUG("Failed to ioctl for sync status, errno=%m");
        return TLIBC_ERR_SET(TLIBC_ERR_OPERATION), -1;
    }
    uint64_t running = qvx::le::Get64(b);
    uint64_t done = qvx::le::Get64(b + 8);
    uint64_t total = qvx::le::Get64(b + 16);
    // A nonzero running word with nothing done is pending; any progress makes it running.
    if (running == 0) {
        *pStatus = RAID_SYNC_STATUS{RAID_SYNC_NONE, 0, 0};
    } else {
        *pStatus = RAID_SYNC_STATUS{done != 0 ? RAID_SYNC_RUNNING : RAID_SYNC_PENDING, done, total};
    }
    return 0;
}
