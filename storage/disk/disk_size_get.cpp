#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>

#include "core/err.h"
#include "dev_open.h"
#include "qvx/raii.h"
#include "storage/disk.h"
#include "storage/err.h"

int TENVDiskSizeGet(const char* szDevPath, uint64_t* pSectors)
{
    if (szDevPath == nullptr || pSectors == nullptr) {
        TLIBC_LOG_ERR("bad paramters");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    // A FIFO or file at the path is no disk, and must not stall the call.
    qvx::Fd fd = storage_dev::OpenBlock(szDevPath, O_RDONLY);
    if (!fd) {
        // A card reader without a card: the device is there, the disk is not.
        if (errno == ENXIO) {
            return 0;
        }
        TLIBC_LOG_ERR("Failed to open %s, errno=%m", szDevPath);
        return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
    }
    uint64_t bytes = 0;
    if (ioctl(fd.get(), BLKGETSIZE64, &bytes) != 0) {
        TLIBC_LOG_ERR("Failed to ioctl %s, errno=%m", szDevPath);
        return TLIBC_ERR_SET(TENV_ERR_DISK_IO), -1;
    }
    *pSectors = bytes / 512;
    return 1;
}
