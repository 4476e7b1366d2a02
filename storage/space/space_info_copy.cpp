#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/err.h"
#include "core/szlist.h"
#include "dev_ident.h"
#include "qvx/raii.h"
#include "space_enum_internal.h"
#include "storage/disk.h"
#include "storage/lvm.h"
#include "storage_log.h"

namespace {

constexpr int kFirstPoolArray = 101;  // md101 and above serve a storage pool

int MdNum(const RAID_INFO* raid)
{
    int num = -1;
    return sscanf(raid->szDevPath, "/dev/md%d", &num) == 1 ? num : -1;
}

int MemberCount(const RAID_INFO* raid)
{
    int n = 0;
    for (const RAID_DISK_LIST* d = raid->pDiskList; d != nullptr; d = d->next) {
        ++n;
    }
    return n;
}

// Whether some member of some array is partition partNum of its disk.
bool AnyMemberPartition(const RAID_LIST* arrays, int partNum)
{
    for (const RAID_LIST* r = arrays; r != nullptr; r = r->next) {
        for (const RAID_DISK_LIST* d = r->pInfo->pDiskList; d != nullptr; d = d->next) {
            DISK_PATH_INFO info{};
            if (TENVDiskPathParse(d->szPath, &info) == 0 && info.partNum == partNum) {
                return true;
            }
        }
    }
    return false;
}

// The arrays as the kernel has them now, with the map's UUIDs. md numbers
// move when arrays are stopped and assembled again: an array the kernel lacks
// is dropped, and so is one whose live UUID is another than the map's (it is
// another space's array now, never to be stopped or wiped for this one), or
// whose map record keeps no UUID to tell it by (the map is written only with
// UUIDs: such a record is damaged). An array whose UUID cannot be read keeps
// the map's, which a removal must then confirm. False when the list cannot
// be allocated.
bool FreshArrays(const SPACE_INFO* pMap, RAID_LIST** ppOut)
{
    for (const RAID_LIST* r = pMap->pRaidList; r != nullptr; r = r->next) {
        if (r->pInfo->szUUID[0] == '\0') {
            TLIBC_LOG_ERR("RAID %s left out of space %s: its record keeps no UUID", r->pInfo->szDevPath, pMap->szPath);
            continue;
        }
        RAID_INFO* fresh = nullptr;
        if (TENVRAIDInfoGet(r->pInfo->szDevPath, &fresh) != 1) {
            TENV_LOG_DEBUG("RAID %s dropped: not in the kernel", r->pInfo->szDevPath);
            continue;
        }
        char live[64] = "";
        if (TENVRAIDUUIDGet(r->pInfo->szDevPath, live, sizeof live) == 1 &&
            !storage_ident::SameId(live, r->pInfo->szUUID)) {
            TLIBC_LOG_ERR("RAID %s left out of space %s: its UUID %s is not the space's %s", r->pInfo->szDevPath,
                          pMap->szPath, live, r->pInfo->szUUID);
            TENVRAIDInfoFree(fresh);
            continue;
        }
        memcpy(fresh->szUUID, r->pInfo->szUUID, sizeof fresh->szUUID);
        if (TENVRAIDListPush(ppOut, fresh) != 0) {
            TENVRAIDInfoFree(fresh);
            return false;
        }
    }
    return true;
}

bool HasArray(const RAID_LIST* arrays, const char* szPath)
{
    for (const RAID_LIST* r = arrays; r != nullptr; r = r->next) {
        if (strcmp(r->pInfo->szDevPath, szPath) == 0) {
            return true;
        }
    }
    return false;
}

// The map's volume group with its logical volumes' sizes read afresh, its
// physical volumes those of the arrays kept. A group whose live UUID is
// another than the map's, or whose record keeps no UUID, is not the space's:
// *ppOut stays NULL. False when a copy cannot be allocated.
bool VGCopy(const SPACE_INFO* pMap, const RAID_LIST* arrays, LVM_VG_INFO** ppOut)
{
    const LVM_VG_INFO* map = pMap->pVGInfo;
    if (map->szUUID[0] == '\0') {
        TLIBC_LOG_ERR("volume group %s left out of space %s: its record keeps no UUID", map->szPath, pMap->szPath);
        return true;
    }
    std::string live;
    if (storage_lvm::VGUUIDGet(map->szPath, &live) == 1 && !storage_ident::SameId(live, map->szUUID)) {
        TLIBC_LOG_ERR("volume group %s left out of space %s: its UUID %s is not the space's %s", map->szPath,
                      pMap->szPath, live.c_str(), map->szUUID);
        return true;
    }
    LVM_VG_INFO* vg = TENVLVMVGInfoAlloc();
    if (vg == nullptr) {
        return false;
    }
    memcpy(vg->szName, map->szName, sizeof vg->szName);
    memcpy(vg->szPath, map->szPath, sizeof vg->szPath);
    memcpy(vg->szUUID, map->szUUID, sizeof vg->szUUID);
    vg->designedPVCount = map->designedPVCount;
    vg->totalSize = map->totalSize;
    vg->freeSize = map->freeSize;
    vg->extentSize = map->extentSize;
    vg->status = map->status;
    for (int i = 0; map->pPVList != nullptr && i < map->pPVList->nItem; ++i) {
        const char* pv = TLIBCSzListGet(map->pPVList, i);
        // The map lists the space's arrays as its physical volumes: one left
        // out is another space's.
        if (HasArray(pMap->pRaidList, pv) && !HasArray(arrays, pv)) {
            continue;
        }
        if (TLIBCSzListPush(&vg->pPVList, pv) < 0) {
            TENVLVMVGInfoFree(vg);
            return false;
        }
    }
    if (map->pLVList != nullptr) {
        vg->pLVList = TENVLVMLVInfoListDup(map->pLVList);
        if (vg->pLVList == nullptr) {
            TENVLVMVGInfoFree(vg);
            return false;
        }
    }
    for (LVM_LV_INFO* lv = vg->pLVList; lv != nullptr; lv = lv->next) {
        uint64_t size = 0;
        if (TENVSpaceDeviceSizeGet(lv->szMapperPath, &size) == 0) {
            lv->size = size;
        }
    }
    *ppOut = vg;
    return true;
}

int RedundancyOf(int level)
{
    switch (level) {
    case RAID_LEVEL_1:
    case RAID_LEVEL_5:
        return 1;
    case RAID_LEVEL_6:
        return 2;
    default:
        TLIBC_LOG_ERR("unknown RAID level: %d", level);
        return 1;
    }
}

void DeviceType(SPACE_INFO* s)
{
    bool pool = false;
    bool plain = false;
    for (const RAID_LIST* r = s->pRaidList; r != nullptr; r = r->next) {
        int num = MdNum(r->pInfo);
        (num >= kFirstPoolArray ? pool : plain) = true;
    }
    const RAID_INFO* first = s->pRaidList != nullptr ? s->pRaidList->pInfo : nullptr;
    if (pool) {
        s->deviceType = plain ? 5 : 4;
    } else if (strncmp(s->szPath, "/dev/md", 7) == 0) {
        s->deviceType = 2;
        s->redundancy = 0;
    } else if (strncmp(s->szPath, "/dev/vg", 7) == 0) {
        if (first != nullptr && first->pDiskList != nullptr && AnyMemberPartition(s->pRaidList, 5)) {
            s->deviceType = 1;
            s->redundancy = RedundancyOf(first->level);
        } else {
            bool multi = s->pRaidList != nullptr && s->pRaidList->next != nullptr;
            s->deviceType = s->pVGInfo != nullptr && multi && AnyMemberPartition(s->pRaidList, 3) ? 6 : 2;
            s->redundancy = 0;
        }
    } else {
        DISK_PORT_TYPE port = TENVExternalDiskPortCheck(s->szPath);
        s->deviceType = port == DISK_PORT_NONE || port == DISK_PORT_BOOT ? 2 : 3;
        s->redundancy = 0;
    }
}

void Size(SPACE_INFO* s)
{
    switch (s->type) {
    case SPACE_TYPE_VOLUME:
    case SPACE_TYPE_ISCSI:
    case SPACE_TYPE_SSD_CACHE:
    case SPACE_TYPE_UNUSED:
        if (s->pVGInfo != nullptr) {
            s->size = s->pVGInfo->totalSize;
        } else {
            uint64_t size = 0;
            if (TENVSpaceDeviceSizeGet(s->szPath, &size) == 0) {
                s->size = size;
            }
        }
        break;
    case SPACE_TYPE_POOL:
        if (s->pVGInfo != nullptr) {
            s->size = s->pVGInfo->totalSize;
        }
        break;
    default:
        TLIBC_LOG_ERR("bad space type: %d", s->type);
    }
}

bool SingleStream(const RAID_INFO* raid)
{
    return raid->level == RAID_LEVEL_0 || raid->level == RAID_LEVEL_LINEAR || MemberCount(raid) == 1;
}

void BuildProgress(SPACE_INFO* s)
{
    uint64_t done = 0;
    uint64_t total = 0;
    for (const RAID_LIST* r = s->pRaidList; r != nullptr; r = r->next) {
        const RAID_INFO* raid = r->pInfo;
        if (raid->status == RAID_STATUS_CRASHED) {
            s->flags |= SPACE_FLAG_RAID_CRASHED;
            continue;
        }
        switch (raid->sync.state) {
        case RAID_SYNC_RUNNING:
            done += raid->sync.done;
            total += raid->sync.total;
            break;
        case RAID_SYNC_PENDING:
            total += raid->sync.total;
            break;
        case RAID_SYNC_NONE:
            if (SingleStream(raid)) {
                storage_space::SpaceIAddDdProgress(raid->szDevPath, &done, &total);
            }
            if (raid->status == RAID_STATUS_DEGRADED) {
                s->flags |= SPACE_FLAG_RAID_DEGRADED;
            }
            break;
        default:
            break;
        }
    }
    if (total != 0) {
        const RAID_INFO* first = s->pRaidList->pInfo;
        s->buildState = SPACE_BUILD_RESYNC;
        if (SingleStream(first)) {
            s->buildTask = 14;
        } else if (first->level == RAID_LEVEL_1) {
            s->buildTask = 12;
        } else if (first->level == RAID_LEVEL_5 || first->level == RAID_LEVEL_6 || first->level == RAID_LEVEL_10) {
            s->buildTask = 13;
        } else {
            s->buildTask = -1;
        }
    } else {
        s->buildState = SPACE_BUILD_NONE;
        s->buildTask = -1;
    }
    if (s->pVGInfo != nullptr && s->pVGInfo->status != LVM_VG_STATUS_NORMAL) {
        s->flags |= SPACE_FLAG_VG_ABNORMAL;
    }
    s->done = done;
    s->total = total;
}

void ContainerType(SPACE_INFO* s)
{
    if (s->deviceType == 3) {
        s->containerType = SPACE_CONTAINER_INTERNAL;
        return;
    }
    qvx::SzList disks(512);
    if (!disks) {
        TLIBC_LOG_ERR("Failed to alloc disk list");
        return;
    }
    for (const RAID_LIST* r = s->pRaidList; r != nullptr; r = r->next) {
        for (const RAID_DISK_LIST* d = r->pInfo->pDiskList; d != nullptr; d = d->next) {
            TLIBCSzListPush(disks.addr(), d->szPath);
        }
    }
    SPACE_DISK_CONTAINER c{};
    if (TENVSpaceDiskListContainerType(disks.get(), &c) == 0) {
        s->containerType = c.containerType;
    }
}

}  // namespace

namespace storage_space {

void SpaceIAddDdProgress(const char* szDev, uint64_t* pDone, uint64_t* pTotal)
{
    // With no copy running the counts are left as they were: start from 0 so
    // that nothing stale is added.
    uint64_t copied = 0;
    uint64_t total = 0;
    if (TENVDiskDdStatusGet(szDev, &copied, &total) == 0) {
        *pDone += copied;
        *pTotal += total;
    }
}

SPACE_INFO* SpaceICopy(const SPACE_INFO* pMap, bool bFull)
{
    SPACE_INFO* s = TENVSpaceInfoAlloc();
    if (s == nullptr) {
        return nullptr;
    }
    memcpy(s, pMap, sizeof *s);
    s->next = nullptr;
    s->pRaidList = nullptr;
    s->pVGInfo = nullptr;
    if (!bFull) {
        return s;
    }
    if (!FreshArrays(pMap, &s->pRaidList) || (pMap->pVGInfo != nullptr && !VGCopy(pMap, s->pRaidList, &s->pVGInfo))) {
        TENVSpaceInfoListFree(s);
        return nullptr;
    }
    DeviceType(s);
    Size(s);
    BuildProgress(s);
    ContainerType(s);
    if (strcmp(s->szReference, "@storage_pool") == 0) {
        snprintf(s->szReference, sizeof s->szReference, "%s", s->szPoolPath);
    }
    s->szOriginDev[0] = '\0';
    return s;
}

}  // namespace storage_space
