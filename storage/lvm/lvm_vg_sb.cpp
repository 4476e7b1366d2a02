/*
 * Allocates and frees volume-group records and the singly linked list that holds them; each record
 * owns a PV list and an LV info list, and both are freed with it.
 */
#include <cstdlib>

#include "core/err.h"
#include "storage/lvm.h"

LVM_VG_SB* TENVLVMVGSbAlloc()
{
    auto* p = static_cast<LVM_VG_SB*>(calloc(1, sizeof(LVM_VG_SB)));
    if (p == nullptr) {
        TLIBC_LOG_ERR("Failed to allocate LVM_VG_SB , errno=%m");
        return nullptr;
    }
    p->pPVList = TLIBCSzListAlloc(256);
    if (p->pPVList == nullptr) {
        TLIBC_LOG_ERR("Failed to allocate list, errno=0x%X", TLIBCErrGet());
        free(p);
        return nullptr;
    }
    return p;
}

void TENVLVMVGSbFree(LVM_VG_SB* pSb)
{
    if (pSb == nullptr) {
        return;
    }
    TLIBCSzListFree(pSb->pPVList);
    TENVLVMLVInfoListFree(pSb->pLVList);
    free(pSb);
}

void TENVLVMVGSbListFree(LVM_VG_SB_LIST* pList)
{
    // Each node's next is saved before the node is freed; a null list frees nothing.
    while (pList != nullptr) {
        LVM_VG_SB_LIST* next = pList->next;
        TENVLVMVGSbFree(pList->pSb);
        free(pList);
        pList = next;
    }
}
