/*
 * Sums rebuild progress over a list of array device paths, opening each one and reading its sync
 * status. Any open or read failure returns -1 with both outputs untouched.
 */
#include <fcntl.h>

#include "core/err.h"
#include "qvx/raii.h"
#include "storage/raid.h"

int TENVRAIDRebuildProgressCalculate(const TLIBSZLIST* pList, uint64_t* pDone, uint64_t* pTotal)
{
    TLIBC_CHECK_ARG(pList != nullptr && pDone != nullptr && pTotal != nullptr, -1);
    uint64_t done = 0, total = 0;
    for (int i = 0; i < pList->nItem; ++i) {
        const char* path = TLIBCSzListGet(pList, i);
        qvx::Fd fd(open(path, O_RDONLY | O_CLOEXEC));
        if (!fd) {
            TLIBC_LOG_ERR("Failed to open %s, errno=%m", path);
            return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
        }
        RAID_SYNC_STATUS s{};
        if (TENVRAIDRebuildStatusGet(fd.get(), &s) != 0) {
            TLIBC_LOG_ERR("Failed to get rebuilding status for %s, errno=0X%X", path, TLIBCErrGet());
            return -1;
        }
        // A pending array adds only its total, e.g. running 100 of 1000 plus pending 500 gives
        // done 100 and total 1500.
        if (s.state == RAID_SYNC_RUNNING) {
            done += s.done;
            total += s.total;
        } else if (s.state == RAID_SYNC_PENDING) {
            total += s.total;
        }
    }
    *pDone = done;
    *pTotal = total;
    return 0;
}
