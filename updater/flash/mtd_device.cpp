/*
 * Helpers shared by the MTD routines. MtdOpenRw opens a device read-write and logs any failure
 * under the caller's name. MtdWholeDeviceRequest uses it to issue one ioctl over the whole device,
 * taking the length from the device's own info record.
 */
#include "mtd_device.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <syslog.h>

#include "qvx/raii.h"
#include "qvx/le.h"
#include "qvx/mtd_info.h"
#include "updater/flash.h"

qvx::Fd MtdOpenRw(const char* func, const char* pszDevice)
{
    qvx::Fd fd(open(pszDevice, O_RDWR));
    if (!fd) {
        syslog(LOG_ERR, "%s(%d): fail to open mtd device %s, errno = %d", func, __LINE__, pszDevice, errno);
    }
    return fd;
}

int MtdWholeDeviceRequest(const char* func, const char* pszDevice, unsigned long request, const char* verb)
{
    // fd closes itself on every return below.
    qvx::Fd fd = MtdOpenRw(func, pszDevice);
    if (!fd) {
        return -1;
    }
    unsigned char info[TENV_MTD_INFO_LEN] = {};
    if (ioctl(fd.get(), TENV_MTD_MEMGETINFO, info) != 0) {
        syslog(LOG_ERR, "%s(%d): Could not get MTD device info for %s, errno = %d", func, __LINE__, pszDevice, errno);
        return -1;
    }
    // erase_info_user: start, length.
    unsigned char range[8];
    qvx::le::Put32(range, 0);
    // The length is the size the device reports, so a 0x40000-byte device gives the range [0,
    // 0x40000).
    qvx::le::Put32(range + 4, qvx::flash::MtdInfoSize(info));
    if (ioctl(fd.get(), request, range) != 0) {
        syslog(LOG_ERR, "%s:%d Could not %s MTD device: %s, errno = %d\n", __FILE_NAME__, __LINE__, verb, pszDevice,
               errno);
        return -1;
    }
    return 0;
}
