/*
 * Allocates a zeroed array record and frees a record together with its member chain; freeing null
 * does nothing.
 */
#include <cerrno>
#include <cstdlib>

#include "core/err.h"
#include "storage/raid.h"

RAID_INFO* TENVRAIDInfoAlloc()
{
    auto* p = static_cast<RAID_INFO*>(calloc(1, sizeof(RAID_INFO)));
    if (p == nullptr) {
        TLIBC_LOG_ERR("Failed to alloc node name, errno=%m");
    }
    return p;
}

void TENVRAIDInfoFree(RAID_INFO* pInfo)
{
    if (pInfo == nullptr) {
        return;
    }
    TENVRAIDDiskListFree(pInfo->pDiskList);
    free(pInfo);
}
