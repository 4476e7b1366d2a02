#include <cstdlib>

#include "core/err.h"
#include "storage/space.h"
#include "storage_log.h"

SPACE_INFO* TENVSpaceInfoAlloc()
{
    auto* p = static_cast<SPACE_INFO*>(calloc(1, sizeof(SPACE_INFO)));
    if (p == nullptr) {
        TENV_LOG_DEBUG("Failed to alloc space, errno = %m");
    }
    return p;
}

int TENVSpaceInfoPush(SPACE_INFO** ppList, SPACE_INFO* pInfo)
{
    if (ppList == nullptr || pInfo == nullptr) {
        TLIBC_LOG_ERR("Bad parameters");
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    SPACE_INFO** tail = ppList;
    while (*tail != nullptr) {
        tail = &(*tail)->next;
    }
    *tail = pInfo;
    return 0;
}

void TENVSpaceInfoListFree(SPACE_INFO* pList)
{
    while (pList != nullptr) {
        SPACE_INFO* next = pList->next;
        // Each record holds one reference of a group and array list that
        // other records of the list may share.
        TENVLVMVGInfoFree(pList->pVGInfo);
        TENVRAIDListFree(pList->pRaidList);
        free(pList);
        pList = next;
    }
}
