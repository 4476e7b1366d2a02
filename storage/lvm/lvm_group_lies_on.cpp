/*
 * Decides whether a volume group at "/dev/vgN" may be removed because it lies only on the arrays
 * being removed. It also answers two narrower questions for other callers: whether more than one
 * group carries a name, and whether a volume group still holds a device's label. GroupLiesOn first
 * checks the path's form. It then checks that vgs lists just one UUID under the name and that this
 * UUID is the caller's. PvsDisagree then compares against pvs, and OwnPVsDisagree against the
 * group's own vgs list; the first reason found is logged and refuses. Each call runs the tools
 * again, so every answer reflects the disks at that moment.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/err.h"
#include "dev_ident.h"
#include "lvm_internal.h"
#include "storage/lvm.h"

namespace {

// Why the physical volumes pvs lists now say the group is not the arrays'
// alone, or "" when they agree.
std::string PvsDisagree(const std::string& path, const char* szUUID, const char* szDev, const TLIBSZLIST* pArrays)
{
    LVM_PV_SB_LIST* list = nullptr;
    if (TENVLVMPVSbEnum(&list) < 0) {
        return "its physical volumes cannot be read";
    }
    std::string why;
    // With no device given, the device test is skipped by starting onDev as true.
    bool onDev = szDev == nullptr;
    // The walk stops at the first reason, so only one reason is reported.
    for (const LVM_PV_SB_LIST* node = list; node != nullptr && why.empty(); node = node->next) {
        const LVM_PV_SB* pv = node->pSb;
        const bool ofGroup = storage_ident::SameId(pv->szVGUUID, szUUID);
        const bool ofName = path == pv->szVGPath;
        const bool isDev = szDev != nullptr && storage_ident::SameDevice(pv->szName, szDev);
        // Tests run in this order. Example: live vg1 has UUID Y and pvs shows "/dev/md1|vg1|X";
        // the name matches and the UUID does not, so the answer is "another group of its name is
        // on /dev/md1".
        if (ofName && !ofGroup) {
            why = std::string("another group of its name is on ") + pv->szName;
        } else if (ofGroup && !ofName) {
            why = std::string(pv->szName) + " shows it under another name";
        } else if (ofGroup && !storage_lvm::InArrays(pv->szName, pArrays)) {
            why = std::string("it has the physical volume ") + pv->szName + " outside the arrays being removed";
        } else if (isDev && !ofGroup) {
            why = std::string(szDev) + " is in another group now";
        }
        // onDev turns true only when some pvs line pairs szDev with this group's UUID.
        onDev = onDev || (isDev && ofGroup);
    }
    TENVLVMPVSbListFree(list);
    if (why.empty() && !onDev) {
        why = std::string(szDev) + " is no physical volume of it now";
    }
    return why;
}

// The same of the physical volumes the group itself names (vgs): a damaged
// pvs list may leave out the one it has on another array.
std::string OwnPVsDisagree(const char* szVGPath, const char* szDev, const TLIBSZLIST* pArrays)
{
    std::string why;
    int count = 0;
    bool onDev = szDev == nullptr;
    const bool ran = storage_lvm::ForEachGroupPV(szVGPath, [&](std::string_view pv) {
        ++count;
        if (why.empty() && !storage_lvm::InArrays(pv, pArrays)) {
            why = "it has the physical volume " + std::string(pv) + " outside the arrays being removed";
        }
        onDev = onDev || (szDev != nullptr && storage_ident::SameDevice(pv, szDev));
    });
    // No output at all is treated like a failed run, since an empty list proves nothing about the
    // group's volumes.
    if (!ran || count == 0) {
        return "its physical volumes cannot be read";
    }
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
    // Anything but "/dev/vg" followed by digits is refused here, such as "/dev/vg1x" or
    // "/dev/vgdata".
    if (GroupPathNumber(szVGPath) < 0) {
        TLIBC_LOG_ERR("volume group %s%s%s left as it is: no group of this appliance is named so", szVGPath,
                      szDev != nullptr ? " of " : "", szDev != nullptr ? szDev : "");
        return false;
    }
    std::vector<std::string> listed;
    // live is the first UUID vgs lists under the name, or empty when vgs fails or lists none.
    const std::string live = GroupUUIDs(szVGPath, &listed) && !listed.empty() ? listed.front() : "";
    if (!storage_ident::SameId(live, szUUID)) {
        if (szDev != nullptr) {
            TLIBC_LOG_ERR("volume group %s left as it is: its UUID %s is not %s of %s", szVGPath,
                          live.empty() ? "(unknown)" : live.c_str(), szUUID, szDev);
        } else {
            TLIBC_LOG_ERR("volume group %s left as it is: its UUID %s is not the space's %s", szVGPath,
                          live.empty() ? "(unknown)" : live.c_str(), szUUID);
        }
        return false;
    }
    std::string why;
    // A second UUID under the same name refuses before pvs is read.
    if (std::any_of(listed.begin(), listed.end(), [&](const std::string& u) { return u != live; })) {
        why = "two groups carry its name";
    }
    if (why.empty()) {
        why = PvsDisagree(path, szUUID, szDev, pArrays);
    }
    if (why.empty()) {
        why = OwnPVsDisagree(szVGPath, szDev, pArrays);
    }
    if (!why.empty()) {
        TLIBC_LOG_ERR("volume group %s left as it is: %s", szVGPath, why.c_str());
        return false;
    }
    return true;
}

// Collects the UUIDs vgs lists and those on pvs lines whose group path matches exactly, then sorts
// them and drops repeats. Example: vgs gives A and pvs gives A, A, B; sorted and unique that is A,
// B, two groups, so the name is ambiguous. A listing failure also answers true.
bool NameIsAmbiguous(const char* szVGPath)
{
    std::vector<std::string> uuids;
    LVM_PV_SB_LIST* list = nullptr;
    if (!GroupUUIDs(szVGPath, &uuids) || TENVLVMPVSbEnum(&list) < 0) {
        TLIBC_LOG_ERR("volume group %s left as it is: its groups cannot be listed", szVGPath);
        return true;
    }
    for (const LVM_PV_SB_LIST* node = list; node != nullptr; node = node->next) {
        // A line with no UUID is a volume in no group and counts for none.
        if (strcmp(node->pSb->szVGPath, szVGPath) == 0 && node->pSb->szVGUUID[0] != '\0') {
            uuids.emplace_back(node->pSb->szVGUUID);
        }
    }
    TENVLVMPVSbListFree(list);
    std::sort(uuids.begin(), uuids.end());
    if (std::unique(uuids.begin(), uuids.end()) - uuids.begin() > 1) {
        TLIBC_LOG_ERR("volume group %s left as it is: two groups carry its name", szVGPath);
        return true;
    }
    return false;
}

// True when a group vgs lists has this UUID, or names szDev among its volumes. When vgs cannot be
// listed it also answers true, so callers leave the label alone.
bool LabelIsHeld(const char* szDev, const std::string& uuid)
{
    LVM_VG_SB_LIST* list = nullptr;
    if (TENVLVMVGSbEnum(&list) < 0) {
        return true;
    }
    bool held = false;
    for (const LVM_VG_SB_LIST* node = list; node != nullptr && !held; node = node->next) {
        const LVM_VG_SB* vg = node->pSb;
        held = storage_ident::SameId(vg->szUUID, uuid);
        for (int i = 0; vg->pPVList != nullptr && i < vg->pPVList->nItem && !held; ++i) {
            held = storage_ident::SameDevice(TLIBCSzListGet(vg->pPVList, i), szDev);
        }
    }
    TENVLVMVGSbListFree(list);
    return held;
}

}  // namespace storage_lvm
