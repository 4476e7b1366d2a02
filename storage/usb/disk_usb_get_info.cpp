/*
 * Gives a block device's size in whole MiB, read with BLKGETSIZE64 from the device opened
 * read-only by name. A bad name, a failed open or a failed ioctl sets an error code and returns
 * -1.
 */
#include <string>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>

#include "core/err.h"
#include "dev_open.h"
#include "qvx/raii.h"
#include "storage/err.h"
#include "storage/usb.h"

int TENVDiskUSBGetInfo(const char* szDev, uint64_t* pMiB)
{
    TLIBC_CHECK_ARG(szDev != nullptr && pMiB != nullptr, -1);
    if (!storage_dev::IsDevName(szDev)) {
        TLIBC_LOG_ERR("Bad parameters");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    std::string dev;
    qvx::Fd fd = storage_dev::OpenBlockByName(szDev, O_RDONLY, &dev);
    uint64_t bytes = 0;
    if (!fd || ioctl(fd.get(), BLKGETSIZE64, &bytes) != 0) {
        TLIBC_LOG_ERR("Failed to get the size of %s, errno=%m", dev.c_str());
        return TLIBC_ERR_SET(TENV_ERR_DISK_IO), -1;
    }
    *pMiB = bytes >> 20;
    return 0;
}
