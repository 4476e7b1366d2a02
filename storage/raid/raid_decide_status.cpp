/*
 * Classifies an array from its kernel facts and member chain: it counts members, working members
 * and members in the error state, then compares the missing working members with the level's
 * parity count.
 */
#include "core/err.h"
#include "md_request.h"
#include "storage/raid.h"

int TENVRAIDDecideStatus(const MD_ARRAY_FACTS* pFacts, const RAID_DISK_LIST* pList, int* pStatus)
{
    TLIBC_CHECK_ARG(pFacts != nullptr && pStatus != nullptr, -1);
    int members = 0, good = 0, error = 0;
    for (const RAID_DISK_LIST* d = pList; d != nullptr; d = d->next) {
        ++members;
        good += d->state == RAID_DISK_WORKING;
        error += d->state == RAID_DISK_ERROR;
    }
    int32_t level = storage_md::LevelBit(pFacts->level);
    if (level == 0) {
        TLIBC_LOG_ERR("unknown raid level: %d", pFacts->level);
        return -1;
    }
    // Any error member or an empty chain (a null pList too) crashes the array; otherwise more
    // missing members than the parity count crash it and fewer degrade it, e.g. RAID5 with 4 raid
    // disks: 3 working is degraded, 2 working is crashed.
    int raid = pFacts->raidDisks;
    if (error > 0 || members == 0) {
        *pStatus = RAID_STATUS_CRASHED;
    } else if (good == raid || raid - good < 1) {
        *pStatus = RAID_STATUS_NORMAL;
    } else {
        *pStatus = raid - good > TENVRAIDParityDiskCount(level, raid) ? RAID_STATUS_CRASHED : RAID_STATUS_DEGRADED;
    }
    return 0;
}
