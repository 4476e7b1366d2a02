#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/err.h"
#include "dev_ident.h"
#include "qvx/raii.h"
#include "raid/raid_wipe.h"
#include "space_enum_internal.h"
#include "storage/disk.h"
#include "storage/err.h"
#include "storage/ha.h"
#include "storage/lvm.h"
#include "storage/raid.h"
#include "storage/space_block.h"
#include "storage/space_delete.h"
#include "storage/space_map.h"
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
// the record's group where the record has one). Where a group was left
// holding the array's label, the groups are looked at again right before
// the stop: the array goes only while none reaches beyond the space.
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
        if (storage_lvm::RmLVPathOf(raid->szDevPath, recordUUID, pArrays) != 0 &&
            !storage_lvm::ArraysMayGo(pSpace->szPath, pArrays, recordUUID)) {
            TLIBC_LOG_ERR("failed to remove %s (0x%X)", raid->szDevPath, TLIBCErrGet());
            return -1;
        }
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

// The UUIDs the map records for the space's arrays that the kernel does not
// run as the space's now: a deletion killed after stopping them (or another
// array having their number) left them out of the space's record.
std::vector<std::string> StoppedArrays(const SPACE_INFO* pSpace, const SPACE_INFO* pMap)
{
    std::vector<std::string> out;
    for (const RAID_LIST* m = pMap != nullptr ? pMap->pRaidList : nullptr; m != nullptr; m = m->next) {
        bool running = m->pInfo == nullptr || m->pInfo->szUUID[0] == '\0';
        for (const RAID_LIST* r = pSpace->pRaidList; r != nullptr && !running; r = r->next) {
            running = r->pInfo != nullptr && storage_ident::SameId(r->pInfo->szUUID, m->pInfo->szUUID);
        }
        if (!running) {
            out.emplace_back(m->pInfo->szUUID);
        }
    }
    return out;
}

// Erases the blocks that name the space by one of its recorded arrays'
// UUIDs on every disk outside the running arrays. A deletion killed while it
// wiped an array's members left some disks without the UUID but with the
// block: only the block tells them. A reference alone names no disk here
// (another space may serve the same volume path). Failures are logged.
void EraseStoppedBlocks(const SPACE_INFO* pMap)
{
    SPACE_INFO names = *pMap;
    names.next = nullptr;
    names.pVGInfo = nullptr;
    names.szReference[0] = '\0';
    std::vector<std::string> disks;
    for (const std::string& part : storage_raid::SdPartitions()) {
        char disk[64];
        if (TENVDiskPartitionNumRemove(part.c_str(), disk, sizeof disk) == 0 &&
            std::find(disks.begin(), disks.end(), disk) == disks.end()) {
            disks.emplace_back(disk);
        }
    }
    for (const std::string& disk : disks) {
        qvx::SzList one(1);
        if (storage_ident::IsRunningArrayMember(disk) || !one || TLIBCSzListPush(one.addr(), disk.c_str()) < 0) {
            continue;
        }
        if (storage_space::SpaceDiskBlockChange(one.get(), &names, {}) != 0) {
            TLIBC_LOG_ERR("failed to remove tenv block on space '%s'", pMap->szPath);
        }
    }
}

// What a deletion killed after stopping some of the space's arrays left:
// partitions outside any running array that still carry a recorded array's
// UUID (the next boot would assemble the array again), and the blocks that
// name the space. Finished before the space's record is dropped; 0, or -1
// (logged) with a superblock left.
int FinishStoppedArrays(const SPACE_INFO* pSpace, const SPACE_INFO* pMap)
{
    const std::vector<std::string> stopped = StoppedArrays(pSpace, pMap);
    if (stopped.empty()) {
        return 0;
    }
    const char* recordUUID = pMap->pVGInfo != nullptr ? pMap->pVGInfo->szUUID : nullptr;
    qvx::SzList arrays(16);
    if (!ArrayPaths(pSpace, &arrays) || !storage_lvm::ArraysMayGo(pSpace->szPath, arrays.get(), recordUUID, true)) {
        return -1;
    }
    for (const std::string& uuid : stopped) {
        if (storage_raid::CleanSuperblocks({}, uuid.c_str(), nullptr) != 0) {
            TLIBC_LOG_ERR("failed to remove RAID %s of space %s (0x%X)", uuid.c_str(), pSpace->szPath, TLIBCErrGet());
            return -1;
        }
    }
    EraseStoppedBlocks(pMap);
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

int SpaceDeleteOne(SPACE_INFO* pSpace, const SPACE_INFO* pMap)
{
    if (HoldsSystemArray(pSpace) || OnArrayDevice(pSpace)) {
        return -1;
    }
    const bool own = strcmp(pSpace->szPath, pSpace->szPoolPath) == 0;
    qvx::SzList arrays(16);
    if (own && !ArrayPaths(pSpace, &arrays)) {
        return -1;
    }
    // Nothing of a space with arrays changes while a volume group lies on
    // one of them and beyond them (another space's group, or the space's
    // own reaching another's array): stopping the array would tear that
    // group.
    if (own && pSpace->pRaidList != nullptr &&
        !storage_lvm::ArraysMayGo(pSpace->szPath, arrays.get(),
                                  pSpace->pVGInfo != nullptr ? pSpace->pVGInfo->szUUID : nullptr)) {
        TLIBC_LOG_ERR("failed to remove %s (0x%X)", pSpace->szPath, TLIBCErrGet());
        return -1;
    }
    // Its layers, group, arrays and disks are another space's now (or gone):
    // only its own records go, the map rebuilt without it, once what a
    // killed deletion left of its stopped arrays is gone.
    if (OwnsNoArray(pSpace) || !SingleDiskIsItsOwn(pSpace)) {
        TLIBC_LOG_ERR(
            "space %s has no array of its own left: its layers, arrays and disks are left as they are, "
            "only its records go",
            pSpace->szPath);
        if (FinishStoppedArrays(pSpace, pMap) != 0) {
            return -1;
        }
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
    if (own) {
        if (const LVM_VG_INFO* vg = pSpace->pVGInfo) {
            if (RemoveGroup(vg, arrays.get()) != 0) {
                return -1;
            }
        }
        if (RemoveArrays(pSpace, arrays.get()) != 0 || FinishStoppedArrays(pSpace, pMap) != 0) {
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

namespace {

using MapList = std::unique_ptr<SPACE_INFO, decltype(&TENVSpaceInfoListFree)>;

// The map's space at the path (a pool's volume: its pool), or NULL.
const SPACE_INFO* MapRecordOf(const SPACE_INFO* pMap, const char* szPath, bool volumes)
{
    for (const SPACE_INFO* m = pMap; m != nullptr; m = m->next) {
        if (strcmp(m->szPath, szPath) == 0) {
            return m;
        }
        for (const LVM_LV_INFO* lv = m->pVGInfo != nullptr && volumes ? m->pVGInfo->pLVList : nullptr; lv != nullptr;
             lv = lv->next) {
            if (strcmp(lv->szPath, szPath) == 0) {
                return m;
            }
        }
    }
    return nullptr;
}

// Whether the record is of the type and, when szUUID is given, the space a
// caller's record names; logs why not.
bool IsAsked(const SPACE_INFO* pSpace, uint32_t typeMask, const char* szUUID)
{
    if ((pSpace->type & typeMask) == 0) {
        return false;
    }
    if (szUUID != nullptr) {
        qvx::Malloced<char> uuid(TENVSpaceUUIDGet(pSpace));
        if (!uuid || !storage_ident::SameId(uuid.get(), szUUID)) {
            TLIBC_LOG_ERR("space %s is not the recorded %s: its UUID is %s", pSpace->szPath, szUUID,
                          uuid ? uuid.get() : "unknown");
            return false;
        }
    }
    return true;
}

}  // namespace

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
    SPACE_INFO* rawMap = nullptr;
    if (TENVSpaceMapFileParse(SPACE_MAP_FILE, &rawMap) < 0) {
        TLIBC_LOG_ERR("failed to parse spaces of %s", SPACE_MAP_FILE);
        return -1;
    }
    MapList map(rawMap, TENVSpaceInfoListFree);
    if (found == 0) {
        // A pool the enumeration leaves out once the kernel runs none of its
        // arrays may be a deletion killed after stopping them: what it left
        // goes with the record.
        const SPACE_INFO* m = MapRecordOf(map.get(), szPath, false);
        if (m == nullptr || !IsAsked(m, typeMask, szUUID)) {
            return 0;
        }
        SpaceList bare(SpaceICopy(m, false), TENVSpaceInfoListFree);
        if (!bare) {
            TLIBC_LOG_ERR("failed to remove %s (0x%X)", szPath, TLIBC_ERR_SET(TLIBC_ERR_NOMEM));
            return -1;
        }
        return SpaceDeleteOne(bare.get(), m);
    }
    if (!IsAsked(list.get(), typeMask, szUUID)) {
        return 1;
    }
    // A space being made exists only as its storage job's record: nothing
    // of it is the map's to delete, and what the job made is the job's.
    const SPACE_INFO* m = MapRecordOf(map.get(), list->szPath, true);
    if (m == nullptr) {
        TLIBC_ERR_SET(TENV_ERR_SPACE_UNMAPPED);
        TLIBC_LOG_ERR("space %s is no space of the map, only a storage job's record: it is left to the job (0x%X)",
                      list->szPath, TLIBCErrGet());
        return -1;
    }
    return SpaceDeleteOne(list.get(), m);
}

}  // namespace storage_space

int TENVSpaceDelete(const char* szPath)
{
    // Every type, so that one the deletion does not know is logged there.
    return storage_space::SpaceDeleteOfType(szPath, UINT32_MAX);
}
