/*
 * Gathers into the caller's list the whole disks under a space, each listed once. A device type 3
 * space adds the disk of its own path; any other type adds the disks of every member of every
 * array. Returns the list's item count, or -1 on error.
 */
#include "core/err.h"
#include "storage/disk.h"
#include "storage/space.h"
#include "storage/space_block.h"

namespace {

// Adds the whole disk of a disk or partition path once.
int AddDisk(TLIBSZLIST** ppDisks, const char* szPath)
{
    char disk[32];
    if (TENVDiskPartitionNumRemove(szPath, disk, sizeof disk) != 0) {
        return -1;
    }
    // Partitions of one disk reduce to one entry, and a disk already in the list is skipped.
    if (TLIBCSzListFind(*ppDisks, disk) >= 0) {
        return 0;
    }
    return TLIBCSzListPush(ppDisks, disk) < 0 ? -1 : 0;
}

}  // namespace

int TENVSpaceDiskEnum(const SPACE_INFO* pSpace, TLIBSZLIST** ppDisks)
{
    if (pSpace == nullptr || ppDisks == nullptr || *ppDisks == nullptr) {
        TLIBC_LOG_ERR("Bad parameters");
        return -1;
    }
    if (TLIBCSzListSort(*ppDisks, 1) < 0) {
        return -1;
    }
    if (pSpace->deviceType == 3) {
        if (AddDisk(ppDisks, pSpace->szPath) != 0) {
            return -1;
        }
        // The count includes any entries the caller put in the list beforehand.
        return (*ppDisks)->nItem;
    }
    // Arrays of one space may share disks: each disk is listed once.
    for (const RAID_LIST* node = pSpace->pRaidList; node != nullptr; node = node->next) {
        if (node->pInfo == nullptr) {
            continue;
        }
        for (const RAID_DISK_LIST* d = node->pInfo->pDiskList; d != nullptr; d = d->next) {
            if (AddDisk(ppDisks, d->szPath) != 0) {
                return -1;
            }
        }
    }
    return (*ppDisks)->nItem;
}
