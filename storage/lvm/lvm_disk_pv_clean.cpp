#include <cstring>
#include <functional>
#include <string>

#include "core/err.h"
#include "dev_ident.h"
#include "lvm_internal.h"
#include "storage/disk.h"
#include "storage/lvm.h"

namespace {

// Whether the group a line names by its name ("vg1" of every appliance's
// first pool) is the group of the line's UUID: a disk from another appliance
// carries a group of the same name. A group whose UUID differs, or cannot be
// read, is left with its nodes.
bool GroupIsTheLines(const LVM_PV_SB* pv)
{
    std::string live;
    if (storage_lvm::VGUUIDGet(pv->szVGPath, &live) == 1 && storage_ident::SameId(live, pv->szVGUUID)) {
        return true;
    }
    TLIBC_LOG_ERR("volume group %s left as it is: its UUID %s is not %s of %s", pv->szVGPath,
                  live.empty() ? "(unknown)" : live.c_str(), pv->szVGUUID, pv->szName);
    return false;
}

// Removes the groups and physical volumes on disks that pick() accepts,
// pass after pass, until a pass removes nothing. A physical volume that
// keeps refusing removal would bring every pass back to it, so the passes
// are bounded by the number of physical volumes the first one saw.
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
        int removed = 0;
        for (LVM_PV_SB_LIST* node = list; node != nullptr; node = node->next) {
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
            if (strncmp(pv->szVGPath, "/dev/vg", 7) == 0 && GroupIsTheLines(pv)) {
                TENVLVMRemove(pv->szVGPath, nullptr);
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
