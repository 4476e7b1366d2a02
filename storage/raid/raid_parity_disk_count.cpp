#include "storage/raid.h"
#include "storage_log.h"

// Gives the number of missing members the status check tolerates at each level: all but one for
// RAID1 and half for RAID10 (4 disks give 2). An unknown level gives -1.
int TENVRAIDParityDiskCount(int level, int raidDisks)
{
    switch (level) {
    case RAID_LEVEL_0:
    case RAID_LEVEL_LINEAR:
        return 0;
    case RAID_LEVEL_1:
        return raidDisks - 1;
    case RAID_LEVEL_5:
        return 1;
    case RAID_LEVEL_6:
        return 2;
    case RAID_LEVEL_10:
        return raidDisks / 2;
    default:
        TENV_LOG_DEBUG("bad parameters: unknown raid level='%d'", level);
        return -1;
    }
}
