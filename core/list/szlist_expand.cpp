#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/err.h"
#include "szlist_internal.h"

int TLIBISzListExpand(TLIBSZLIST** list)
{
    TLIBSZLIST* old = *list;
    if (old->cbAlloc > INT_MAX / 2) {
        TLIBC_LOG_ERR("list of %d bytes cannot double", old->cbAlloc);
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
        return -1;
    }
    TLIBSZLIST* grown = TLIBCSzListAlloc(old->cbAlloc * 2);
    if (grown == nullptr) {
        return -1;
    }
    grown->nItem = old->nItem;
    grown->sortMode = old->sortMode;
    // Strings of removed items are dropped: only live items are re-packed.
    char* base = SzListBase(grown);
    uint32_t pos = grown->pString;
    for (int i = 0; i < old->nItem; ++i) {
        const char* s = SzListItem(old, i);
        if (s[0] == '\0') {
            grown->item[i] = grown->pEmpty;
            continue;
        }
        size_t cb = strlen(s) + 1;
        pos -= static_cast<uint32_t>(cb);
        memcpy(base + pos, s, cb);
        grown->item[i] = pos;
    }
    grown->pString = pos;
    grown->cbFree = static_cast<int>(pos) - kSzListHeader - 4 * grown->nItem;
    free(old);
    *list = grown;
    return 0;
}
