#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "core/err.h"
#include "dev_ident.h"
#include "qvx/raii.h"
#include "storage/disk.h"
#include "storage/ha.h"
#include "storage/lvm.h"
#include "storage/raid.h"
#include "storage/space_block.h"
#include "storage/space_delete.h"
#include "storage/space_map_dump.h"
#include "storage/vspace.h"

namespace {

using SpaceList = std::unique_ptr<SPACE_INFO, decltype(&TENVSpaceInfoListFree)>;

int DeleteLayers(SPACE_INFO* pSpace)
{
    char dev[256] = "";
    if (TENVVSpaceDeleteAll(pSpace, dev, sizeof(dev)) != 0) {
        TLIBC_LOG_ERR("failed to delete virtual space on %s. [0x%04X %s:%d]", pSpace->szPath, TLIBCErrGet(),
                      TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    return 0;
}

// The layers of every volume and LUN of a pool.
int DeletePoolVolumeLayers(const SPACE_INFO* pPool)
{
    if (pPool->pVGInfo == nullptr) {
        TLIBC_LOG_ERR("space %s has no VG", pPool->szPath);
        return -1;
    }
    for (const LVM_LV_INFO* lv = pPool->pVGInfo->pLVList; lv != nullptr; lv = lv->next) {
        SPACE_INFO* raw = nullptr;
        int found = TENVSpaceInfoGet(lv->szPath, &raw);
        SpaceList list(raw, TENVSpaceInfoListFree);
        if (found < 0) {
            TLIBC_LOG_ERR("Failed to get space info: space path='%s'", lv->szPath);
            return -1;
        }
        // A logical volume that is no space (the metadata area) has no layers.
        if (found > 0 && DeleteLayers(list.get()) != 0) {
            return -1;
        }
    }
    return 0;
}

// The device paths of the space's arrays, the arrays its deletion removes.
bool ArrayPaths(const SPACE_INFO* pSpace, qvx::SzList* pOut)
{
    for (const RAID_LIST* node = pSpace->pRaidList; node != nullptr; node = node->next) {
        if (node->pInfo != nullptr && TLIBCSzListPush(pOut->addr(), node->pInfo->szDevPath) < 0) {
            TLIBC_LOG_ERR("failed to remove %s (0x%X)", node->pInfo->szDevPath, TLIBC_ERR_SET(TLIBC_ERR_NOMEM));
            return false;
        }
    }
    if (!*pOut) {
        TLIBC_LOG_ERR("failed to remove %s (0x%X)", pSpace->szPath, TLIBC_ERR_SET(TLIBC_ERR_NOMEM));
        return false;
    }
    return true;
}

// Stops each array of the space; its member disks lose the physical volumes
// left on them, and only those: another space's disks keep theirs. An array
// is touched only once it is confirmed to be the one the record names: what
// LVM built on it goes first, and that must never be another space's (a
// group on it is taken only when it lies on the space's arrays alone, and is
// the record's group where the record has one).
int RemoveArrays(const SPACE_INFO* pSpace, const TLIBSZLIST* pArrays)
{
    const char* recordUUID = pSpace->pVGInfo != nullptr ? pSpace->pVGInfo->szUUID : nullptr;
    for (const RAID_LIST* node = pSpace->pRaidList; node != nullptr; node = node->next) {
        const RAID_INFO* raid = node->pInfo;
        if (raid == nullptr) {
            continue;
        }
        storage_ident::ArrayMembers live;
        if (!storage_ident::ArrayIsRecorded(raid, &live)) {
            TLIBC_LOG_ERR("failed to remove %s (0x%X)", raid->szDevPath, TLIBCErrGet());
            return -1;
        }
        storage_lvm::RmLVPathOf(raid->szDevPath, recordUUID, pArrays);
        TENVDiskDdKill(raid->szDevPath);
        if (TENVRAIDRemove(raid) != 0) {
            TLIBC_LOG_ERR("failed to remove %s (0x%X)", raid->szDevPath, TLIBCErrGet());
            return -1;
        }
        qvx::SzList disks(8);
        for (const RAID_DISK_LIST* d = raid->pDiskList; d != nullptr; d = d->next) {
            TLIBCSzListPush(disks.addr(), d->szPath);
        }
        if (disks && disks.get()->nItem > 0) {
            storage_lvm::DiskPVCleanOf(disks.get());
        }
    }
    return 0;
}

// A space record that names a system array (a damaged map): nothing of it
// may go, not its layers, its volume group nor the volumes on the array.
bool HoldsSystemArray(const SPACE_INFO* pSpace)
{
    for (const RAID_LIST* node = pSpace->pRaidList; node != nullptr; node = node->next) {
        if (node->pInfo != nullptr && storage_ident::IsSystemArray(node->pInfo->szDevPath)) {
            TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
            TLIBC_LOG_ERR("failed to remove %s (0x%X)", node->pInfo->szDevPath, TLIBCErrGet());
            return true;
        }
    }
    return false;
}

// A space on a single disk (device type 3) has no UUID: it is known by its
// path alone, and a path names whatever disk has it now. A system device,
// or a member of any running array (whose disk carries its array's space
// block), is never one, however a damaged record names it.
bool OnArrayDevice(const SPACE_INFO* pSpace)
{
    if (pSpace->deviceType != 3 ||
        (!storage_ident::IsSystemDevice(pSpace->szPath) && !storage_ident::IsRunningArrayMember(pSpace->szPath))) {
        return false;
    }
    TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
    TLIBC_LOG_ERR("failed to remove %s (0x%X)", pSpace->szPath, TLIBCErrGet());
    return true;
}

// Whether a space on a single disk is still the one on the disk at its path:
// only while that disk's block names it. Any other space is judged by its
// arrays and group.
bool SingleDiskIsItsOwn(const SPACE_INFO* pSpace)
{
    if (pSpace->deviceType != 3) {
        return true;
    }
    std::unique_ptr<TENV_BLOCK, decltype(&TENVSpaceBlockFree)> block(TENVSpaceBlockAlloc(), TENVSpaceBlockFree);
    if (block && TENVSpaceBlockGet(pSpace, block.get()) == 1 && storage_space::BlockNamesSpace(block.get(), pSpace)) {
        return true;
    }
    TLIBC_LOG_ERR("space %s: the disk at its path carries no block that names it", pSpace->szPath);
    return false;
}

// Removes the space's volume group once it is confirmed to be the group the
// record names (group numbers are reused too, and every appliance names its
// first pool "vg1") lying on the space's arrays alone; a group that is
// another now, or reaches another array, is left, and one that is gone has
// nothing left to remove but its nodes.
int RemoveGroup(const LVM_VG_INFO* vg, const TLIBSZLIST* pArrays)
{
    std::string live;
    const int r = storage_lvm::VGUUIDGet(vg->szPath, &live);
    if (r < 0) {
        TLIBC_LOG_ERR("failed to remove lvm on %s (0x%X)", vg->szPath, TLIBC_ERR_SET(TLIBC_ERR_CHILD));
        return -1;
    }
    if (r == 1 && !storage_lvm::GroupLiesOn(vg->szPath, vg->szUUID, nullptr, pArrays)) {
        return 0;
    }
    if (TENVLVMRemove(vg->szPath, vg->pPVList) != 0) {
        TLIBC_LOG_ERR("failed to remove lvm on %s (0x%X)", vg->szPath, TLIBCErrGet());
        return -1;
    }
    return 0;
}

// A space built on arrays (not a single disk) of which none is its own any
// more: each was left out of its record, another space's array having its
// number now.
bool OwnsNoArray(const SPACE_INFO* pSpace)
{
    return pSpace->deviceType != 3 && pSpace->pRaidList == nullptr && pSpace->pVGInfo == nullptr &&
           strcmp(pSpace->szPath, pSpace->szPoolPath) == 0;
}

}  // namespace

namespace storage_space {

int SpaceDeleteOne(SPACE_INFO* pSpace)
{
    if (HoldsSystemArray(pSpace) || OnArrayDevice(pSpace)) {
        return -1;
    }
    // Its layers, group, arrays and disks are another space's now (or gone):
    // only its own records go, the map rebuilt without it.
    if (OwnsNoArray(pSpace) || !SingleDiskIsItsOwn(pSpace)) {
        TLIBC_LOG_ERR(
            "space %s has no array of its own left: its layers, arrays and disks are left as they are, "
            "only its records go",
            pSpace->szPath);
        if (TENVSpaceMapFileDump() != 0) {
            TLIBC_LOG_ERR("failed to re-dump files of space");
        }
        return 0;
    }
    switch (pSpace->type) {
    case SPACE_TYPE_VOLUME:
    case SPACE_TYPE_ISCSI:
    case SPACE_TYPE_UNUSED:
        if (DeleteLayers(pSpace) != 0) {
            return -1;
        }
        break;
    case SPACE_TYPE_SSD_CACHE:
        break;
    case SPACE_TYPE_POOL:
        if (DeletePoolVolumeLayers(pSpace) != 0) {
            return -1;
        }
        break;
    default:
        TLIBC_LOG_ERR("unknown space type : %d of space %s", static_cast<int>(pSpace->type), pSpace->szPath);
        return -1;
    }
    if ((pSpace->type == SPACE_TYPE_POOL || pSpace->type == SPACE_TYPE_UNUSED) && TENVHAIsRunning() == 1 &&
        HAISpaceDelete(pSpace->szPath) < 0) {
        TLIBC_LOG_ERR("failed to delete drbd %s", pSpace->szPath);
    }
    if (strcmp(pSpace->szPath, pSpace->szPoolPath) == 0) {
        qvx::SzList arrays(16);
        if (!ArrayPaths(pSpace, &arrays)) {
            return -1;
        }
        if (const LVM_VG_INFO* vg = pSpace->pVGInfo) {
            if (RemoveGroup(vg, arrays.get()) != 0) {
                return -1;
            }
        }
        if (RemoveArrays(pSpace, arrays.get()) != 0) {
            return -1;
        }
        if (TENVSpaceBlockRemove(pSpace) != 0) {
            TLIBC_LOG_ERR("failed to remove tenv block on space '%s'", pSpace->szPath);
        }
    } else if (TENVSpacePoolLVDelete(pSpace->szPoolPath, pSpace->szPath) != 0) {
        return -1;
    }
    if (TENVSpaceMapFileDump() != 0) {
        TLIBC_LOG_ERR("failed to re-dump files of space");
    }
    return 0;
}

int SpaceDeleteOfType(const char* szPath, uint32_t typeMask, const char* szUUID)
{
    // No space has an empty path; the record of a storage job may, and must
    // not be taken for one.
    if (szPath == nullptr || szPath[0] == '\0') {
        TLIBC_LOG_ERR("Bad parameters");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    SPACE_INFO* raw = nullptr;
    int found = TENVSpaceInfoGet(szPath, &raw);
    SpaceList list(raw, TENVSpaceInfoListFree);
    if (found < 0) {
        TLIBC_LOG_ERR("Failed to get space info: space path='%s'", szPath);
        return -1;
    }
    if (found == 0) {
        return 0;
    }
    if ((list->type & typeMask) == 0) {
        return 1;
    }
    if (szUUID != nullptr) {
        qvx::Malloced<char> uuid(TENVSpaceUUIDGet(list.get()));
        if (!uuid || !storage_ident::SameId(uuid.get(), szUUID)) {
            TLIBC_LOG_ERR("space %s is not the recorded %s: its UUID is %s", szPath, szUUID,
                          uuid ? uuid.get() : "unknown");
            return 1;
        }
    }
    return SpaceDeleteOne(list.get());
}

}  // namespace storage_space

int TENVSpaceDelete(const char* szPath)
{
    // Every type, so that one the deletion does not know is logged there.
    return storage_space::SpaceDeleteOfType(szPath, UINT32_MAX);
}
