#include "core/err.h"
#include "storage/disk.h"
#include "storage/disk_info.h"

int TENVDiskIsExist(const char* szDevPath)
{
    if (szDevPath == nullptr) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    // The size request logs a failure to open or ask; either means no disk.
    uint64_t sectors = 0;
    return TENVDiskSizeGet(szDevPath, &sectors) == 1 ? 1 : 0;
}
