#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/err.h"
#include "dev_ident.h"
#include "lvm_internal.h"
#include "storage/lvm.h"

namespace {

// One volume group as the tools show it now, told by its UUID.
struct Group {
    std::string name;                // "/dev/vgN" as a tool named it, for the log
    std::vector<std::string> pvs;    // as pvs pairs them, and as its own list names them
    std::vector<std::string> named;  // its own list (vgs), while no other group has its name
};

// The groups of both listings by UUID: the physical volumes pvs pairs with
// each, and those a group names itself (vgs) while no other group has its
// name (the live vg1's own list would take in a foreign vg1's array).
std::map<std::string, Group> Groups(const LVM_PV_SB_LIST* pvs, const LVM_VG_SB_LIST* vgs)
{
    std::map<std::string, Group> out;
    for (const LVM_PV_SB_LIST* n = pvs; n != nullptr; n = n->next) {
        if (n->pSb->szVGUUID[0] != '\0') {
            Group& g = out[n->pSb->szVGUUID];
            g.name = n->pSb->szVGPath;
            g.pvs.emplace_back(n->pSb->szName);
        }
    }
    for (const LVM_VG_SB_LIST* v = vgs; v != nullptr; v = v->next) {
        bool alone = true;
        for (const LVM_VG_SB_LIST* o = vgs; o != nullptr && alone; o = o->next) {
            alone = strcmp(o->pSb->szPath, v->pSb->szPath) != 0 || strcmp(o->pSb->szUUID, v->pSb->szUUID) == 0;
        }
        for (const LVM_PV_SB_LIST* n = pvs; n != nullptr && alone; n = n->next) {
            alone = strcmp(n->pSb->szVGPath, v->pSb->szPath) != 0 || strcmp(n->pSb->szVGUUID, v->pSb->szUUID) == 0;
        }
        Group& g = out[v->pSb->szUUID];
        g.name = v->pSb->szPath;
        for (int i = 0; alone && v->pSb->pPVList != nullptr && i < v->pSb->pPVList->nItem; ++i) {
            g.pvs.emplace_back(TLIBCSzListGet(v->pSb->pPVList, i));
            g.named.emplace_back(TLIBCSzListGet(v->pSb->pPVList, i));
        }
    }
    return out;
}

// A physical volume the tools cannot find shows as "[unknown]": no device.
bool Missing(const std::string& pv) { return pv.empty() || pv.front() != '/'; }

// Why the groups do not let the arrays go, or "".
std::string Refusal(const std::map<std::string, Group>& groups, const LVM_PV_SB_LIST* pvs, const TLIBSZLIST* pArrays,
                    const char* szGroupUUID, bool stoppedToo)
{
    const bool recorded = szGroupUUID != nullptr && szGroupUUID[0] != '\0';
    for (const auto& [uuid, g] : groups) {
        // Of the space's own group a missing volume is an array of its that
        // is gone; of another group it may be an array of the space that is
        // stopped, whose partitions are about to be wiped.
        const bool own = recorded && storage_ident::SameId(uuid, szGroupUUID);
        const char* on = nullptr;
        for (const std::string& pv : g.pvs) {
            if (storage_lvm::InArrays(pv, pArrays) || (stoppedToo && !own && Missing(pv))) {
                on = pv.c_str();
            }
        }
        for (const std::string& pv : g.pvs) {
            if (on == nullptr || storage_lvm::InArrays(pv, pArrays) || (own && Missing(pv))) {
                continue;
            }
            return "volume group " + g.name + " (" + uuid + ") lies on " + on + " and on " + pv +
                   ", outside the space's arrays";
        }
    }
    // While the space's own group stands, each of its arrays is one of that
    // group's physical volumes, as pvs pairs them and as the group names
    // them itself: an array its record holds otherwise (a map dump misled by
    // a copied block) is another space's.
    const auto own = recorded ? groups.find(szGroupUUID) : groups.end();
    if (own == groups.end()) {
        return "";
    }
    for (int i = 0; i < pArrays->nItem; ++i) {
        const char* array = TLIBCSzListGet(pArrays, i);
        bool paired = false;
        for (const LVM_PV_SB_LIST* n = pvs; n != nullptr && !paired; n = n->next) {
            paired = storage_ident::SameId(n->pSb->szVGUUID, szGroupUUID) &&
                     storage_ident::SameDevice(n->pSb->szName, array);
        }
        const std::vector<std::string>& named = own->second.named;
        paired = paired && (named.empty() || std::any_of(named.begin(), named.end(), [&](const std::string& pv) {
                                return storage_ident::SameDevice(pv, array);
                            }));
        if (!paired) {
            return std::string("RAID ") + TLIBCSzListGet(pArrays, i) + " is no physical volume of the space's group " +
                   szGroupUUID;
        }
    }
    return "";
}

}  // namespace

namespace storage_lvm {

bool ArraysMayGo(const char* szSpace, const TLIBSZLIST* pArrays, const char* szGroupUUID, bool stoppedToo)
{
    if (szSpace == nullptr || pArrays == nullptr) {
        TLIBC_LOG_ERR("Bad parameters");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), false;
    }
    LVM_PV_SB_LIST* pvs = nullptr;
    LVM_VG_SB_LIST* vgs = nullptr;
    std::string why;
    if (TENVLVMPVSbEnum(&pvs) < 0 || TENVLVMVGSbEnum(&vgs) < 0) {
        why = "the volume groups cannot be listed";
    } else {
        why = Refusal(Groups(pvs, vgs), pvs, pArrays, szGroupUUID, stoppedToo);
    }
    TENVLVMPVSbListFree(pvs);
    TENVLVMVGSbListFree(vgs);
    if (why.empty()) {
        return true;
    }
    TLIBC_LOG_ERR("space %s is left as it is: %s", szSpace, why.c_str());
    TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
    return false;
}

}  // namespace storage_lvm
