#include <string>

#include "core/err.h"
#include "dev_ident.h"
#include "lvm_internal.h"
#include "storage/lvm.h"

namespace {

bool InArrays(const char* szDev, const TLIBSZLIST* pArrays)
{
    for (int i = 0; i < pArrays->nItem; ++i) {
        if (storage_ident::SameDevice(szDev, TLIBCSzListGet(pArrays, i))) {
            return true;
        }
    }
    return false;
}

// Why the physical volumes pvs lists now say the group is not the arrays'
// alone, or "" when they agree.
std::string PvsDisagree(const std::string& path, const char* szUUID, const char* szDev, const TLIBSZLIST* pArrays)
{
    LVM_PV_SB_LIST* list = nullptr;
    if (TENVLVMPVSbEnum(&list) < 0) {
        return "its physical volumes cannot be read";
    }
    std::string why;
    bool onDev = szDev == nullptr;
    for (const LVM_PV_SB_LIST* node = list; node != nullptr && why.empty(); node = node->next) {
        const LVM_PV_SB* pv = node->pSb;
        const bool ofGroup = storage_ident::SameId(pv->szVGUUID, szUUID);
        const bool ofName = path == pv->szVGPath;
        const bool isDev = szDev != nullptr && storage_ident::SameDevice(pv->szName, szDev);
        if (ofName && !ofGroup) {
            why = std::string("another group of its name is on ") + pv->szName;
        } else if (ofGroup && !ofName) {
            why = std::string(pv->szName) + " shows it under another name";
        } else if (ofGroup && !InArrays(pv->szName, pArrays)) {
            why = std::string("it has the physical volume ") + pv->szName + " outside the arrays being removed";
        } else if (isDev && !ofGroup) {
            why = std::string(szDev) + " is in another group now";
        }
        onDev = onDev || (isDev && ofGroup);
    }
    TENVLVMPVSbListFree(list);
    if (why.empty() && !onDev) {
        why = std::string(szDev) + " is no physical volume of it now";
    }
    return why;
}

}  // namespace

namespace storage_lvm {

bool GroupLiesOn(const char* szVGPath, const char* szUUID, const char* szDev, const TLIBSZLIST* pArrays)
{
    if (szVGPath == nullptr || szUUID == nullptr || pArrays == nullptr) {
        TLIBC_LOG_ERR("Bad parameters");
        return false;
    }
    const std::string path = szVGPath;
    if (GroupPathNumber(szVGPath) < 0) {
        TLIBC_LOG_ERR("volume group %s%s%s left as it is: no group of this appliance is named so", szVGPath,
                      szDev != nullptr ? " of " : "", szDev != nullptr ? szDev : "");
        return false;
    }
    std::string live;
    if (VGUUIDGet(szVGPath, &live) != 1 || !storage_ident::SameId(live, szUUID)) {
        if (szDev != nullptr) {
            TLIBC_LOG_ERR("volume group %s left as it is: its UUID %s is not %s of %s", szVGPath,
                          live.empty() ? "(unknown)" : live.c_str(), szUUID, szDev);
        } else {
            TLIBC_LOG_ERR("volume group %s left as it is: its UUID %s is not the space's %s", szVGPath,
                          live.empty() ? "(unknown)" : live.c_str(), szUUID);
        }
        return false;
    }
    const std::string why = PvsDisagree(path, szUUID, szDev, pArrays);
    if (!why.empty()) {
        TLIBC_LOG_ERR("volume group %s left as it is: %s", szVGPath, why.c_str());
        return false;
    }
    return true;
}

}  // namespace storage_lvm
