/*
 * Resets a patch row to its FIS entry's present window and data, marked as not to be updated.
 */
#include "updater/image.h"

int UPDTInitEntryFromFIS(UPDT_PATCH_ENTRY* pRow, const FIS_DIR_ENTRY* pEntry)
{
    pRow->ulStart = pEntry->flash_base;
    pRow->ulSize = pEntry->size;
    pRow->ulDataLen = pEntry->data_length;
    pRow->nBalance = 0;
    if (gEraseBlockSize != 0) {
        const uint64_t eb = gEraseBlockSize;
        // Free whole blocks: size 0x40000, data 0x20001 and blocks of 0x10000 give 4 − 3 = 1.
        pRow->nBalance = int32_t(int64_t(pEntry->size / eb) - int64_t((pEntry->data_length + eb - 1) / eb));
    }
    pRow->nBlockChange = 0;
    pRow->fneedupdate = 0;
    pRow->fFromBackup = 0;
    return 0;
}
