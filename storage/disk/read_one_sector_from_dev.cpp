/*
 * Reads the 512-byte sector at a given index from a block device named either by a full /dev path
 * or by a bare device name. The name is checked and turned into a path shorter than 128 bytes. The
 * device is then opened as a block device, positioned and read in full. Every failure returns -1,
 * after logging to syslog or setting an error code.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include "core/err.h"
#include "dev_open.h"
#include "qvx/path_guard.h"
#include "qvx/io.h"
#include "qvx/raii.h"
#include "storage/disk.h"
#include "storage/err.h"

namespace {

constexpr size_t kSector = 512;
constexpr int kDevPathMax = 128;

}  // namespace

int TENVReadOneSectorFromDev(const char* szDev, uint64_t sector, unsigned char* pBuf)
{
    if (szDev == nullptr || pBuf == nullptr) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    // A name is one component of /dev; a path may name no other folder
    // through "..".
    const bool path = strncmp(szDev, "/dev/", 5) == 0;
    // A /dev path is refused if it has a dot component; any other argument must pass the
    // device-name check.
    if (path ? qvx::HasDotComponent(szDev) : !storage_dev::IsDevName(szDev)) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    char dev[kDevPathMax];
    int n = path ? snprintf(dev, sizeof(dev), "%s", szDev) : snprintf(dev, sizeof(dev), "/dev/%s", szDev);
    if (n < 0 || n >= kDevPathMax) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    qvx::Fd fd = storage_dev::OpenBlock(dev, O_RDONLY);
    if (!fd) {
        syslog(LOG_ERR, "%s(%d): failed to open device [%s] (errno = %d)", "TENVReadOneSectorFromDev", __LINE__, dev,
               errno);
        return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
    }
    // Sector 0 needs no seek, since the new descriptor starts at offset 0.
    if (sector != 0) {
        off_t at = static_cast<off_t>(sector * kSector);
        // Sectors above INT64_MAX/512 would overflow off_t and are refused. The seek must also
        // land exactly on the requested offset.
        if (sector > static_cast<uint64_t>(INT64_MAX) / kSector || lseek(fd.get(), at, SEEK_SET) != at) {
            syslog(LOG_ERR, "%s(%d): failed to seek device [%s] (errno = %d)", "TENVReadOneSectorFromDev", __LINE__,
                   dev, errno);
            return -1;
        }
    }
    // Any count other than the full 512 bytes, such as a short read near the device end, is a disk
    // I/O error.
    if (qvx::ReadFull(fd.get(), pBuf, kSector) != kSector) {
        syslog(LOG_ERR, "%s(%d): failed to read device [%s] (errno = %d)", "TENVReadOneSectorFromDev", __LINE__, dev,
               errno);
        return TLIBC_ERR_SET(TENV_ERR_DISK_IO), -1;
    }
    return 0;
}
