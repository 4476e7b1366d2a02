#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>

#include "core/err.h"
#include "dev_open.h"
#include "qvx/raii.h"
#include "storage/space.h"

int TENVSpaceDeviceSizeGet(const char* szDev, uint64_t* pSize)
{
    if (szDev == nullptr || pSize == nullptr) {
        TLIBC_LOG_ERR("Bad parameters");
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    // A logical volume's node is a link; a FIFO or a character device at
    // the path is never opened, and a file has no size to ask for.
    qvx::Fd fd = storage_dev::OpenBlock(szDev, O_RDONLY, storage_dev::Also::kLinkAndImage);
    if (!fd && errno == ENOTBLK) {
        TLIBC_LOG_ERR("Failed to get size of device : %s , errno = %m", szDev);
        return -1;
    }
    if (!fd) {
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        return -1;
    }
    uint64_t bytes = 0;
    if (ioctl(fd.get(), BLKGETSIZE64, &bytes) != 0) {
        TLIBC_LOG_ERR("Failed to get size of device : %s , errno = %m", szDev);
        return -1;
    }
    *pSize = bytes;
    return 0;
}
