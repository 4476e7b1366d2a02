/*
 * Tells whether a path is an md array the kernel knows: 1 when the array-facts request succeeds, 0
 * when it fails with ENODEV, and -1 on an open failure or any other request failure.
 */
#include <cerrno>
#include <fcntl.h>

#include "core/err.h"
#include "dev_open.h"
#include "md_request.h"
#include "qvx/raii.h"
#include "storage/raid.h"
#include "storage_log.h"

int TENVRAIDIsDetected(const char* szPath)
{
    TLIBC_CHECK_ARG(szPath != nullptr, -1);
    // A FIFO or a character device at the path is never opened.
    qvx::Fd fd = storage_dev::OpenBlock(szPath, O_RDONLY, storage_dev::Also::kLinkAndImage);
    if (!fd) {
        TENV_LOG_DEBUG("Failed to open %s, errno=%m", szPath);
        return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
    }
    MD_ARRAY_FACTS facts{};
    if (storage_md::ArrayFacts(fd.get(), &facts) != 0) {
        if (errno == ENODEV) {
            return 0;
        }
        TENV_LOG_DEBUG("Failed to ioctl %s, errno=0X%X", szPath, TLIBCErrGet());
        return -1;
    }
    return 1;
}
