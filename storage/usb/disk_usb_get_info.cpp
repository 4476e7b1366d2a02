#include <cstdio>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>

#include "core/err.h"
#include "qvx/raii.h"
#include "storage/err.h"
#include "storage/usb.h"

int TENVDiskUSBGetInfo(const char* szDev, uint64_t* pMiB)
{
    TLIBC_CHECK_ARG(szDev != nullptr && pMiB != nullptr, -1);
    char dev[320];
    snprintf(dev, sizeof(dev), "/dev/%s", szDev);
    qvx::Fd fd(open(dev, O_RDONLY | O_CLOEXEC));
    uint64_t bytes = 0;
    if (!fd || ioctl(fd.get(), BLKGETSIZE64, &bytes) != 0) {
        TLIBC_LOG_ERR("Failed to get the size of %s, errno=%m", dev);
        return TLIBC_ERR_SET(TENV_ERR_DISK_IO), -1;
    }
    *pMiB = bytes >> 20;
    return 0;
}
