#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/err.h"
#include "dev_ident.h"
#include "lvm_internal.h"
#include "qvx/raii.h"
#include "storage/disk.h"
#include "storage/lvm.h"

namespace {

// Removes the groups and physical volumes on disks that pick() accepts,
// pass after pass, until a pass removes nothing. A physical volume that
// keeps refusing removal would bring every pass back to it, so the passes
// are bounded by the number of physical volumes the first one saw.
//
// A line names its group by name, and every appliance names its first pool
// "vg1": a group goes only while it is, as the tools show it now, the one
// group of that name, of the line's UUID, lying on the physical volumes this
// pass cleans alone. A group left keeps the labels it holds.
int Clean(const std::function<bool(const LVM_PV_SB*)>& pick)
{
    int passesLeft = -1;
    for (;;) {
        if (TENVLVMPVScan() != 0) {
            return -1;
        }
        LVM_PV_SB_LIST* list = nullptr;
        int count = TENVLVMPVSbEnum(&list);
        if (count < 0) {
            return -1;
        }
        if (passesLeft < 0) {
            passesLeft = count;
        }
        std::vector<const LVM_PV_SB*> picked;
        qvx::SzList cleaned(128);
        for (LVM_PV_SB_LIST* node = list; node != nullptr && cleaned; node = node->next) {
            const LVM_PV_SB* pv = node->pSb;
            DISK_PORT_TYPE port = TENVExternalDiskPortCheck(pv->szName);
            if (port < DISK_PORT_INTERNAL || port > DISK_PORT_USB || !pick(pv)) {
                continue;
            }
            // A member of a running array shows its array's label: the
            // group and the label are the array's, never the member's.
            if (storage_ident::IsRunningArrayMember(pv->szName)) {
                TLIBC_LOG_ERR("%s left as it is: a member of a running array", pv->szName);
                continue;
            }
            picked.push_back(pv);
            TLIBCSzListPush(cleaned.addr(), pv->szName);
        }
        if (!cleaned) {
            TENVLVMPVSbListFree(list);
            return -1;
        }
        int removed = 0;
        std::vector<std::string> groupsRemoved;
        for (const LVM_PV_SB* pv : picked) {
            bool taken = std::find(groupsRemoved.begin(), groupsRemoved.end(), pv->szVGUUID) != groupsRemoved.end();
            if (!taken && strncmp(pv->szVGPath, "/dev/vg", 7) == 0 &&
                storage_lvm::GroupLiesOn(pv->szVGPath, pv->szVGUUID, pv->szName, cleaned.get())) {
                TENVLVMRemove(pv->szVGPath, nullptr);
                groupsRemoved.emplace_back(pv->szVGUUID);
                taken = true;
            }
            if (!taken && storage_lvm::LabelIsHeld(pv->szName, pv->szVGUUID)) {
                TLIBC_LOG_ERR("physical volume %s left as it is: a volume group holds it", pv->szName);
                continue;
            }
            if (TENVLVMPVRemove(pv->szName) == 0) {
                ++removed;
            }
        }
        TENVLVMPVSbListFree(list);
        if (removed == 0 || --passesLeft <= 0) {
            return 0;
        }
    }
}

std::string DiskOf(const char* path)
{
    char disk[128];
    if (TENVDiskPartitionNumRemove(path, disk, sizeof(disk)) != 0) {
        return path;
    }
    return disk;
}

}  // namespace

int TENVLVMDiskPVClean()
{
    return Clean([](const LVM_PV_SB*) { return true; });
}

namespace storage_lvm {

int DiskPVCleanOf(const TLIBSZLIST* pDisks)
{
    if (pDisks == nullptr) {
        TLIBC_LOG_ERR("Bad parameters");
        return -1;
    }
    return Clean([pDisks](const LVM_PV_SB* pv) {
        const std::string disk = DiskOf(pv->szName);
        for (int i = 0; i < pDisks->nItem; ++i) {
            if (DiskOf(TLIBCSzListGet(pDisks, i)) == disk) {
                return true;
            }
        }
        return false;
    });
}

}  // namespace storage_lvm
