/*
 * Finds the first record in a group list whose UUID matches, or whose PV list holds the given
 * device path; it returns 1 with that record, or 0 with a null result.
 */
#include "dev_ident.h"
#include "storage/lvm.h"
#include "storage_log.h"

int TENVLVMVGSbListSearch(LVM_VG_SB_LIST* pList, const LVM_VG_SB_SEARCH* pSearch, LVM_VG_SB** ppSb)
{
    if (pSearch == nullptr || ppSb == nullptr) {
        TENV_LOG_DEBUG("Bad parameters");
        return -1;
    }
    // A null list finds nothing and yields 0; nodes without a record are skipped.
    for (LVM_VG_SB_LIST* node = pList; node != nullptr; node = node->next) {
        LVM_VG_SB* sb = node->pSb;
        if (sb == nullptr) {
            continue;
        }
        // An empty UUID or path names no group.
        if ((pSearch->szUUID != nullptr && storage_ident::SameId(sb->szUUID, pSearch->szUUID)) ||
            (pSearch->szPVPath != nullptr && pSearch->szPVPath[0] != '\0' && sb->pPVList != nullptr &&
             TLIBCSzListFind(sb->pPVList, pSearch->szPVPath) >= 0)) {
            *ppSb = sb;
            return 1;
        }
    }
    *ppSb = nullptr;
    return 0;
}
