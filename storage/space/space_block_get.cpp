/*
 * Reads a space's block into pBlock: from the disk at the space's path when its device type is 3,
 * otherwise from the first of its arrays that yields one; 1 when a block was read, 0 otherwise.
 */
#include "core/err.h"
#include "storage/space.h"
#include "storage/space_block.h"

int TENVSpaceBlockGet(const SPACE_INFO* pSpace, TENV_BLOCK* pBlock)
{
    if (pSpace == nullptr || pBlock == nullptr) {
        TLIBC_LOG_ERR("Bad parameters");
        return 0;
    }
    // A space on a single disk keeps its block on that disk.
    if (pSpace->deviceType == 3) {
        return TENVSpaceDiskBlockGet(pSpace->szPath, pBlock) == 1 ? 1 : 0;
    }
    for (const RAID_LIST* node = pSpace->pRaidList; node != nullptr; node = node->next) {
        int r = TENVSpaceRAIDBlockGet(node->pInfo, pBlock);
        if (r == 1) {
            return 1;
        }
        // A failed array read is logged and the search moves to the next array; only a result of 1
        // ends it.
        if (r < 0) {
            TLIBC_LOG_ERR("failed to get RAID block of [%s]", node->pInfo != nullptr ? node->pInfo->szDevPath : "");
        }
    }
    return 0;
}
