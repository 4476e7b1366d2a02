/*
 * Moves and resizes an MTD partition with one resize ioctl. The argument holds the new start and
 * size as two little-endian 32-bit words, start first.
 */
#include <cerrno>
#include <sys/ioctl.h>
#include <syslog.h>

#include "qvx/raii.h"
#include "qvx/le.h"
#include "mtd_device.h"
#include "updater/flash.h"

int TENVMTDModifyPartitionSize(const char* pszDevice, uint32_t ulStart, uint32_t ulSize)
{
    if (pszDevice == nullptr) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    qvx::Fd fd = MtdOpenRw(__func__, pszDevice);
    if (!fd) {
        return -1;
    }
    // part only groups the two values; the kernel receives the packed bytes in arg, not the
    // struct.
    const MTD_PART_RESIZE part{ulStart, ulSize};
    unsigned char arg[MTD_PART_RESIZE_LEN];
    qvx::le::Put32(arg, part.start);
    qvx::le::Put32(arg + 4, part.size);
    if (ioctl(fd.get(), TENV_MTD_PART_RESIZE, arg) != 0) {
        syslog(LOG_ERR, "%s:%d Failed to set the mtd info of %s by ioctl, errno = %d\n", __FILE_NAME__, __LINE__,
               pszDevice, errno);
        return -1;
    }
    return 0;
}
