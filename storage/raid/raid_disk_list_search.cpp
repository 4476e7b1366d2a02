/*
 * Looks up a disk among an array's members by comparing names with partition numbers stripped from
 * both sides. It returns 1 and the first matching node, 0 when none matches, and -1 when the
 * wanted name cannot be stripped.
 */
#include <cstring>

#include "storage/disk.h"
#include "storage/raid.h"

int TENVRAIDDiskListSearch(RAID_DISK_LIST* pList, const char* szDisk, RAID_DISK_LIST** ppNode)
{
    if (szDisk == nullptr) {
        return -1;
    }
    char want[64];
    if (TENVDiskPartitionNumRemove(szDisk, want, sizeof want) != 0) {
        return -1;
    }
    for (RAID_DISK_LIST* d = pList; d != nullptr; d = d->next) {
        char have[64];
        if (TENVDiskPartitionNumRemove(d->szPath, have, sizeof have) == 0 && strcmp(have, want) == 0) {
            if (ppNode != nullptr) {
                *ppNode = d;
            }
            return 1;
        }
    }
    return 0;
}
