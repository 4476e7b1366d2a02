#include "core/err.h"
#include "storage/lvm.h"

int TENVLVMRemove(const char* szVGPath, const TLIBSZLIST* pPVList)
{
    if (szVGPath == nullptr) {
        TLIBC_LOG_ERR("Bad parameters");
        return -1;
    }
    // Each step goes on after a failed one, so that as much as can go goes.
    if (TENVLVMVGRemove(szVGPath) != 0) {
        TLIBC_LOG_ERR("failed to remove VG %s", szVGPath);
    }
    for (int i = 0; pPVList != nullptr && i < pPVList->nItem; ++i) {
        TENVLVMPVRemove(TLIBCSzListGet(pPVList, i));
    }
    TENVLVMRemoveDev(szVGPath);
    return 0;
}
