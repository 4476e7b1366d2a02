/*
 * Allocates a zeroed VG info record with its own PV list, and frees it by reference count: a free
 * while more than one holder remains only drops the count, and the last free releases both lists
 * and the record.
 */
#include <cstdlib>

#include "core/err.h"
#include "storage/lvm.h"

LVM_VG_INFO* TENVLVMVGInfoAlloc()
{
    auto* p = static_cast<LVM_VG_INFO*>(calloc(1, sizeof(LVM_VG_INFO)));
    if (p == nullptr) {
        TLIBC_LOG_ERR("failed to alloc VG info, errno=%m");
        return nullptr;
    }
    p->pPVList = TLIBCSzListAlloc(128);
    if (p->pPVList == nullptr) {
        TLIBC_LOG_ERR("failed to alloc PV list, errno=%m");
        free(p);
        return nullptr;
    }
    return p;
}

void TENVLVMVGInfoFree(LVM_VG_INFO* pInfo)
{
    if (pInfo == nullptr) {
        return;
    }
    // A count of 0 or 1 both mean the last holder; calloc leaves it 0, so a record never shared is
    // freed on its first free.
    if (pInfo->refCount > 1) {
        --pInfo->refCount;
        return;
    }
    TLIBCSzListFree(pInfo->pPVList);
    TENVLVMLVInfoListFree(pInfo->pLVList);
    free(pInfo);
}
