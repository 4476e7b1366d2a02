#include <cstring>
#include <string>

#include "core/err.h"
#include "dev_ident.h"
#include "lvm_internal.h"
#include "storage/lvm.h"

namespace {

// Whether the label on szDev may go with the group at szVGPath: pvs shows it
// in no group, or in that group (still there when its removal failed).
// Another group's label is that group's, however a list names the device.
bool LabelGoesWith(const LVM_PV_SB_LIST* list, const char* szDev, const char* szVGPath)
{
    for (const LVM_PV_SB_LIST* node = list; node != nullptr; node = node->next) {
        const LVM_PV_SB* pv = node->pSb;
        if (pv->szVGUUID[0] != '\0' && strcmp(pv->szVGPath, szVGPath) != 0 &&
            storage_ident::SameDevice(pv->szName, szDev)) {
            TLIBC_LOG_ERR("physical volume %s left as it is: volume group %s holds it", szDev,
                          pv->szVGPath[0] != '\0' ? pv->szVGPath : pv->szVGUUID);
            return false;
        }
    }
    return true;
}

}  // namespace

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
    if (pPVList != nullptr && pPVList->nItem > 0) {
        LVM_PV_SB_LIST* list = nullptr;
        if (TENVLVMPVSbEnum(&list) < 0) {
            TLIBC_LOG_ERR("physical volumes of %s left as they are: they cannot be listed", szVGPath);
        } else {
            for (int i = 0; i < pPVList->nItem; ++i) {
                const char* pv = TLIBCSzListGet(pPVList, i);
                if (LabelGoesWith(list, pv, szVGPath)) {
                    TENVLVMPVRemove(pv);
                }
            }
            TENVLVMPVSbListFree(list);
        }
    }
    storage_lvm::RemoveDevNamed(szVGPath);
    return 0;
}
