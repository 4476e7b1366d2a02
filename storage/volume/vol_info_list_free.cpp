/*
 * Frees each node of a volume-info list in turn, saving next before freeing.
 */
#include <cstdlib>

#include "storage/volume.h"

void TENVVolInfoListFree(TENVVOLINFOLIST* pList)
{
    while (pList != nullptr) {
        TENVVOLINFOLIST* next = pList->next;
        free(pList);
        pList = next;
    }
}
