/*
 * Frees each record's disk list, the chip handles chained after its own inline handle, and the
 * record; null does nothing.
 */
#include <cstdlib>

#include "ebox_internal.h"

void TENVEBoxHostInfoListFree(EBOX_HOST_INFO* pList)
{
    while (pList != nullptr) {
        EBOX_HOST_INFO* next = pList->pNext;
        TLIBCSzListFree(pList->pDevList);
        for (EBOX_HANDLE* c = pList->handle.pNext; c != nullptr;) {
            EBOX_HANDLE* cn = c->pNext;
            free(c);
            c = cn;
        }
        free(pList);
        pList = next;
    }
}
