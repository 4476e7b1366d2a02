/*
 * Finds the first index holding str, either exactly or ignoring case. A list sorted in the order a
 * search uses is bisected, and any other list is scanned. A list sorted in the other order is
 * refused, because its order says nothing about this comparison.
 */
#include <cstring>

#include "core/err.h"
#include "szlist_internal.h"

int TLIBCSzListFind(const TLIBSZLIST* list, const char* str)
{
    TLIBC_CHECK_ARG(list != nullptr && str != nullptr && list->sortMode != 0x10, -1);
    if (list->sortMode == 0x1) {
        bool found = false;
        int i = TLIBISzListFindIndex(list, str, 0x1, &found);
        return found ? i : -1;
    }
    for (int i = 0; i < list->nItem; ++i) {
        const char* s = SzListItem(list, i);
        // Empty items are skipped, so an empty str never matches in this scan.
        if (s[0] != '\0' && strcmp(s, str) == 0) {
            return i;
        }
    }
    return -1;
}

int TLIBCSzListCaseFind(const TLIBSZLIST* list, const char* str)
{
    TLIBC_CHECK_ARG(list != nullptr && str != nullptr && list->sortMode != 0x1, -1);
    if (list->sortMode == 0x10) {
        bool found = false;
        int i = TLIBISzListFindIndex(list, str, 0x10, &found);
        // i is -1 when the collator failed on some text.
        return i >= 0 && found ? i : -1;
    }
    for (int i = 0; i < list->nItem; ++i) {
        if (TLIBISzListCaseCmp(SzListItem(list, i), str) == 0) {
            return i;
        }
    }
    return -1;
}
