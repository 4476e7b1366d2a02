#include <cstdlib>

#include "core/err.h"
#include "storage/raid.h"
#include "storage_log.h"

// The node is zero-filled, so its next link starts null; allocation failure gives null with a
// debug log.
RAID_DISK_LIST* TENVRAIDDiskListAlloc()
{
    auto* p = static_cast<RAID_DISK_LIST*>(calloc(1, sizeof(RAID_DISK_LIST)));
    if (p == nullptr) {
        TENV_LOG_DEBUG("Failed to alloc disk list, errno = %m");
    }
    return p;
}

int TENVRAIDDiskListPush(RAID_DISK_LIST** ppList, RAID_DISK_LIST* pNode)
{
    if (ppList == nullptr || pNode == nullptr) {
        return TLIBC_ERR_SET(TLIBC_ERR_NOMEM), -1;
    }
    // Pushes at the head, so the newest node comes first.
    pNode->next = *ppList;
    *ppList = pNode;
    return 0;
}

void TENVRAIDDiskListFree(RAID_DISK_LIST* pList)
{
    // Frees every node from pList on; a null list is a no-op.
    while (pList != nullptr) {
        RAID_DISK_LIST* next = pList->next;
        free(pList);
        pList = next;
    }
}
