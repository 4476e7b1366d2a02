/*
 * 1 if any of the first nRows rows has nBalance below 0; a null table gives 0.
 */
#include "updater/image.h"

int UPDTHasNegativeBalance(const UPDT_PATCH_ENTRY* pTable, int nRows)
{
    for (int i = 0; pTable != nullptr && i < nRows; ++i) {
        if (pTable[i].nBalance < 0) {
            return 1;
        }
    }
    return 0;
}
