#include "szlist_internal.h"

int TLIBISzListFindIndex(const TLIBSZLIST* list, const char* str, int mode, bool* found)
{
    int (*cmp)(const char*, const char*) = mode == 0x10 ? TLIBISzListCaseCmp : TLIBISzListCmp;
    // Lower bound: the first of several equal items, so that a find answers
    // the first one and an insertion lands in front of them.
    int lo = 0;
    int hi = list->nItem;
    *found = false;
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        int c = cmp(SzListItem(list, mid), str);
        if (mode == 0x10 && c == -2) {
            return -1;
        }
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    if (lo < list->nItem) {
        int c = cmp(SzListItem(list, lo), str);
        if (mode == 0x10 && c == -2) {
            return -1;
        }
        *found = c == 0;
    }
    return lo;
}
