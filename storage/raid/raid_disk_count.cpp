#include "core/err.h"
#include "storage/raid.h"

// Counts members whose state shares a bit with stateMask; a null list sets a bad-parameter code
// yet returns 0, as no match does.
int TENVRAIDDiskCount(const RAID_DISK_LIST* pList, int stateMask)
{
    if (pList == nullptr) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), 0;
    }
    int n = 0;
    for (; pList != nullptr; pList = pList->next) {
        n += (pList->state & stateMask) != 0;
    }
    return n;
}
