/*
 * Push wraps pSb in a new node; Free releases each node and its record, so a pushed record then
 * belongs to the list.
 */
#include <cstdlib>

#include "core/err.h"
#include "storage/lvm.h"

int TENVLVMPVSbListPush(LVM_PV_SB_LIST** ppList, LVM_PV_SB* pSb)
{
    if (ppList == nullptr || pSb == nullptr) {
        TLIBC_LOG_ERR("Bad parameters");
        return -1;
    }
    auto* node = static_cast<LVM_PV_SB_LIST*>(calloc(1, sizeof(LVM_PV_SB_LIST)));
    if (node == nullptr) {
        TLIBC_LOG_ERR("Failed to calloc, errno=%m");
        return -1;
    }
    node->pSb = pSb;
    // The new node goes in front, so later pushes come first.
    node->next = *ppList;
    *ppList = node;
    return 0;
}

void TENVLVMPVSbListFree(LVM_PV_SB_LIST* pList)
{
    while (pList != nullptr) {
        LVM_PV_SB_LIST* next = pList->next;
        free(pList->pSb);
        free(pList);
        pList = next;
    }
}
