/*
 * Builds and frees the records of space-building jobs: each object is zero-filled and given two
 * 64-slot string lists for its building devices and disks, and freeing walks the whole next chain.
 */
#include <cstdlib>

#include "core/err.h"
#include "storage/space_lock.h"
#include "storage_log.h"

SPACE_BUILD_OBJECT* TENVSpaceBuildFileObjectAlloc(void)
{
    auto* p = static_cast<SPACE_BUILD_OBJECT*>(calloc(1, sizeof(SPACE_BUILD_OBJECT)));
    if (p == nullptr) {
        TENV_LOG_DEBUG("Failed to alloc space building object, errno=%m");
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
        return nullptr;
    }
    p->pBuildingDevices = TLIBCSzListAlloc(64);
    p->pDisks = TLIBCSzListAlloc(64);
    if (p->pBuildingDevices == nullptr || p->pDisks == nullptr) {
        TENV_LOG_DEBUG("Failed to alloc space building device, errno=0x%X", TLIBCErrGet());
        // The partial object can go through the list free because calloc left its next pointer
        // null, so only this object is released.
        TENVSpaceBuildFileObjectListFree(p);
        return nullptr;
    }
    return p;
}

void TENVSpaceBuildFileObjectListFree(SPACE_BUILD_OBJECT* pList)
{
    while (pList != nullptr) {
        SPACE_BUILD_OBJECT* next = pList->next;
        TLIBCSzListFree(pList->pBuildingDevices);
        TLIBCSzListFree(pList->pDisks);
        free(pList);
        pList = next;
    }
}
