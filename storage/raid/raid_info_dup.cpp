#include <cstdlib>
#include <cstring>

#include "core/err.h"
#include "storage/raid.h"

RAID_INFO* TENVRAIDInfoDup(const RAID_INFO* pInfo)
{
    if (pInfo == nullptr) {
        return nullptr;
    }
    RAID_INFO* copy = TENVRAIDInfoAlloc();
    if (copy == nullptr) {
        TLIBC_LOG_ERR("failed to alloc, errno=%m");
        return nullptr;
    }
    *copy = *pInfo;
    copy->pDiskList = nullptr;
    // Each member goes to the head of the copy's chain: the copy runs in
    // the reverse order.
    for (const RAID_DISK_LIST* d = pInfo->pDiskList; d != nullptr; d = d->next) {
        RAID_DISK_LIST* node = TENVRAIDDiskListAlloc();
        if (node == nullptr) {
            TLIBC_LOG_ERR("failed to alloc, errno=%m");
            TENVRAIDInfoFree(copy);
            return nullptr;
        }
        *node = *d;
        node->next = nullptr;
        TENVRAIDDiskListPush(&copy->pDiskList, node);
    }
    return copy;
}
