/*
 * Builds and frees a RAID_LIST in which only the head node carries the reference count.
 */
#include <cstdlib>

#include "core/err.h"
#include "storage/raid.h"
#include "storage_log.h"

int TENVRAIDListPush(RAID_LIST** ppList, RAID_INFO* pInfo)
{
    if (ppList == nullptr) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    auto* node = static_cast<RAID_LIST*>(calloc(1, sizeof(RAID_LIST)));
    if (node == nullptr) {
        TENV_LOG_DEBUG("Failed to allocate, errno=%m");
        return TLIBC_ERR_SET(TLIBC_ERR_NOMEM), -1;
    }
    node->pInfo = pInfo;
    // Pushing A, B, C gives A, C, B: the first pushed stays first and the rest follow in reverse.
    if (*ppList == nullptr) {
        node->refCount = 1;
        *ppList = node;
    } else {
        // After the first node: the first stays where the count is kept.
        node->next = (*ppList)->next;
        (*ppList)->next = node;
    }
    return 0;
}

void TENVRAIDListFree(RAID_LIST* pList)
{
    if (pList == nullptr) {
        return;
    }
    // A head with a count above 1 only gives up one reference; the last reference frees every node
    // and its record.
    if (pList->refCount > 1) {
        --pList->refCount;
        return;
    }
    while (pList != nullptr) {
        RAID_LIST* next = pList->next;
        TENVRAIDInfoFree(pList->pInfo);
        free(pList);
        pList = next;
    }
}
