/*
 * Finds the first record in a RAID_LIST that matches a search by array path, by member disk, by
 * its head member's partition number, or by resync state. It returns 1 with the record, 0 when
 * none matches, and -1 for a null search.
 */
#include <cstring>

#include "core/err.h"
#include "storage/disk.h"
#include "storage/raid.h"
#include "storage_log.h"

namespace {

bool Resyncing(const RAID_INFO* info)
{
    // Both running and pending count as resyncing.
    return info->sync.state == RAID_SYNC_RUNNING || info->sync.state == RAID_SYNC_PENDING;
}

int Found(RAID_INFO* info, RAID_INFO** ppInfo)
{
    if (ppInfo != nullptr) {
        *ppInfo = info;
    }
    return 1;
}

}  // namespace

int TENVRAIDListSearch(RAID_LIST* pList, const RAID_SEARCH* pSearch, RAID_INFO** ppInfo)
{
    if (pSearch == nullptr) {
        return -1;
    }
    for (RAID_LIST* node = pList; node != nullptr; node = node->next) {
        RAID_INFO* info = node->pInfo;
        if (info == nullptr) {
            TENV_LOG_DEBUG("RAID_INFO is NULL");
            continue;
        }
        bool match = false;
        if (pSearch->szPath != nullptr) {
            // A path with any mode other than array or disk matches nothing; in array mode a
            // different path skips the node before the partition and sync tests.
            if (pSearch->mode == RAID_SEARCH_ARRAY) {
                if (strcmp(info->szDevPath, pSearch->szPath) != 0) {
                    continue;
                }
                match = true;
            } else if (pSearch->mode == RAID_SEARCH_DISK) {
                match = TENVRAIDDiskListSearch(info->pDiskList, pSearch->szPath, nullptr) == 1;
            }
        }
        // Only the chain's head member, the one pushed last, is parsed; a head path that fails to
        // parse skips the whole node, even after a path match.
        if (pSearch->pPartNum != nullptr && info->pDiskList != nullptr) {
            DISK_PATH_INFO part{};
            if (TENVDiskPathParse(info->pDiskList->szPath, &part) != 0) {
                TENV_LOG_DEBUG("Failed to parse disk path: %s", info->pDiskList->szPath);
                continue;
            }
            match = match || part.partNum == *pSearch->pPartNum;
        }
        // A sync-state test returns the first record in that state, whatever the path and
        // partition tests found: 0 wants one that is not resyncing, 1 wants one resyncing at level
        // 1, 5 or 6.
        if (pSearch->pSyncState != nullptr) {
            if (*pSearch->pSyncState == 0 && !Resyncing(info)) {
                return Found(info, ppInfo);
            }
            if (*pSearch->pSyncState == 1 && Resyncing(info) &&
                (info->level == RAID_LEVEL_1 || info->level == RAID_LEVEL_5 || info->level == RAID_LEVEL_6)) {
                return Found(info, ppInfo);
            }
        }
        if (match) {
            return Found(info, ppInfo);
        }
    }
    return 0;
}
