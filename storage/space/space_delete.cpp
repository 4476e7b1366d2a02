#include <cstdint>
#include <cstring>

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

// Stops each array of the space; its member disks lose the physical volumes
// left on them, and only those: another space's disks keep theirs.
int RemoveArrays(const SPACE_INFO* pSpace)
{
    for (const RAID_LIST* node = pSpace->pRaidList; node != nullptr; node = node->next) {
        const RAID_INFO* raid = node->pInfo;
        if (raid == nullptr) {
            continue;
        }
        TENVLVMRmLVPath(raid->szDevPath);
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

}  // namespace

namespace storage_space {

int SpaceDeleteOne(SPACE_INFO* pSpace)
{
    if (HoldsSystemArray(pSpace)) {
        return -1;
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
        if (const LVM_VG_INFO* vg = pSpace->pVGInfo) {
            if (TENVLVMRemove(vg->szPath, vg->pPVList) != 0) {
                TLIBC_LOG_ERR("failed to remove lvm on %s (0x%X)", vg->szPath, TLIBCErrGet());
                return -1;
            }
        }
        if (RemoveArrays(pSpace) != 0) {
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

int SpaceDeleteOfType(const char* szPath, uint32_t typeMask)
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
    return SpaceDeleteOne(list.get());
}

}  // namespace storage_space

int TENVSpaceDelete(const char* szPath)
{
    // Every type, so that one the deletion does not know is logged there.
    return storage_space::SpaceDeleteOfType(szPath, UINT32_MAX);
}
