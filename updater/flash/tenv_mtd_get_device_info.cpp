/*
 * Fills the caller's buffer with the device's raw MTD info record. The device is opened read-only,
 * since the call only reads.
 */
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <syslog.h>

#include "qvx/raii.h"
#include "updater/flash.h"

int TENVMTDGetDeviceInfo(const char* pszDevice, void* buf, int cbBuf)
{
    // cbBuf must hold a whole info record. The buffer is zeroed before the device is opened, so if
    // the open or the ioctl fails it is left zeroed.
    if (pszDevice == nullptr || buf == nullptr || cbBuf < TENV_MTD_INFO_LEN) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    memset(buf, 0, cbBuf);
    qvx::Fd fd(open(pszDevice, O_RDONLY));
    if (!fd) {
        syslog(LOG_ERR, "%s(%d): fail to open mtd device, errno = %d", __func__, __LINE__, errno);
        return -1;
    }
    if (ioctl(fd.get(), TENV_MTD_MEMGETINFO, buf) != 0) {
        syslog(LOG_ERR, "%s(%d): fail to get mtd size, errno = %d", __func__, __LINE__, errno);
        return -1;
    }
    return 0;
}
