/*
 * Drops empty items by sliding the rest down in order, giving four bytes each back to cbFree.
 */
#include "szlist_internal.h"

void TLIBISzListCompact(TLIBSZLIST* list)
{
    int kept = 0;
    for (int i = 0; i < list->nItem; ++i) {
        if (SzListItem(list, i)[0] != '\0') {
            list->item[kept++] = list->item[i];
        }
    }
    list->cbFree += 4 * (list->nItem - kept);
    list->nItem = kept;
}
