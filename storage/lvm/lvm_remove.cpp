#include "core/err.h"
#include "lvm_internal.h"
#include "storage/lvm.h"

int TENVLVMRemove(const char* szVGPath, const TLIBSZLIST* pPVList)
{
    if (szVGPath == nullptr) {
        TLIBC_LOG_ERR("Bad parameters");
        return -1;
    }
    // Every step goes by the group's name, which a foreign disk's group may
    // carry too.
    if (storage_lvm::NameIsAmbiguous(szVGPath)) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    // Each step goes on after a failed one, so that as much as can go goes.
    if (storage_lvm::VGRemoveNamed(szVGPath) != 0) {
        TLIBC_LOG_ERR("failed to remove VG %s", szVGPath);
    }
    for (int i = 0; pPVList != nullptr && i < pPVList->nItem; ++i) {
        TENVLVMPVRemove(TLIBCSzListGet(pPVList, i));
    }
    storage_lvm::RemoveDevNamed(szVGPath);
    return 0;
}
