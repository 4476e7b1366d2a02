#include <algorithm>
#include <numeric>
#include <vector>
#include <strings.h>
#include <syslog.h>

#include "updater/image.h"

namespace {

// The bootloader partition never gives blocks away: a bootloader cut short
// is a dead appliance.
bool MayDonate(const UPDT_PATCH_ENTRY& row)
{
    return row.pszPartName != nullptr && !UPDTIsFixedPartition(row.pszPartName) &&
           strcasecmp(row.pszPartName, "RedBoot") != 0;
}

// Erase blocks a row can still give: what its data leaves over, but never
// its last block. A partition of size 0 is refused by the kernel, and only
// when the run reaches it, after the grown partition was already moved.
int32_t Spare(const UPDT_PATCH_ENTRY& row)
{
    if (gEraseBlockSize == 0) {
        return row.nBalance;
    }
    const int64_t blocks = int64_t(row.ulSize / gEraseBlockSize) + row.nBlockChange;
    return int32_t(std::min<int64_t>(row.nBalance, blocks - 1));
}

}  // namespace

int ErrUPDTAdjustPartitionSize(UPDT_PATCH_ENTRY* pTable, int nRows)
{
    if (pTable == nullptr || nRows < 1) {
        syslog(LOG_ERR, "%s(%d): parameter error ", __func__, __LINE__);
        return -1;
    }
    for (int i = 0; i < nRows; ++i) {
        UPDT_PATCH_ENTRY& row = pTable[i];
        // A fixed partition never takes blocks either: the re-layout would not
        // grow it, and its image would run past its end.
        if (row.nBalance < 0 && UPDTIsFixedPartition(row.pszPartName)) {
            syslog(LOG_ERR, "%s(%d): negative balance", __func__, __LINE__);
            return -1;
        }
        while (row.nBalance < 0) {
            int donor = -1;
            for (int j = 0; j < nRows; ++j) {
                // Ties keep the earlier row.
                if (j != i && MayDonate(pTable[j]) && (donor < 0 || Spare(pTable[j]) > Spare(pTable[donor]))) {
                    donor = j;
                }
            }
            if (donor < 0 || Spare(pTable[donor]) < 1) {
                syslog(LOG_ERR, "%s(%d): negative balance", __func__, __LINE__);
                return -1;
            }
            pTable[donor].nBalance -= 1;
            pTable[donor].nBlockChange -= 1;
            row.nBalance += 1;
            row.nBlockChange += 1;
        }
    }

    // The shift runs in flash order: a partition moves by what the ones
    // before it on the flash grew or shrank, whatever row the table gives it.
    // Rows of one start keep their table order.
    int end = 0;
    while (end < nRows && pTable[end].pszPartName != nullptr) {
        ++end;
    }
    std::vector<int> order(static_cast<size_t>(end));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [pTable](int a, int b) { return pTable[a].ulStart < pTable[b].ulStart; });
    int32_t shift = 0;
    for (int i : order) {
        UPDT_PATCH_ENTRY& row = pTable[i];
        if (UPDTIsFixedPartition(row.pszPartName) || (shift == 0 && row.nBlockChange == 0)) {
            continue;
        }
        // A partition that moves without an image in the package is written
        // back from the backup this run took of it.
        if (!row.fneedupdate) {
            row.fFromBackup = 1;
        }
        row.fneedupdate = 1;
        row.ulStart += uint32_t(int64_t(shift) * gEraseBlockSize);
        row.ulSize += uint32_t(int64_t(row.nBlockChange) * gEraseBlockSize);
        shift += row.nBlockChange;
    }
    return 0;
}
