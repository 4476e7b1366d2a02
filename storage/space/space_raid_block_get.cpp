#include "core/err.h"
#include "storage/space_block.h"

int TENVSpaceRAIDBlockGet(const RAID_INFO* pRAID, TENV_BLOCK* pBlock)
{
    if (pRAID == nullptr || pBlock == nullptr) {
        TLIBC_LOG_ERR("Bad parameters");
        return -1;
    }
    // Every member carries the same block; one unreadable disk does not hide it.
    for (const RAID_DISK_LIST* d = pRAID->pDiskList; d != nullptr; d = d->next) {
        int r = TENVSpaceDiskBlockGet(d->szPath, pBlock);
        if (r == 1) {
            return 1;
        }
        if (r < 0) {
            TLIBC_LOG_ERR("Failed to get TENV-block of '%s'", d->szPath);
        }
    }
    return 0;
}
