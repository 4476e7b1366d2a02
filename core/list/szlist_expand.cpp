#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/err.h"
#include "szlist_internal.h"

int TLIBISzListExpand(TLIBSZLIST** list)
{
    TLIBSZLIST* old = *list;
    // The new block is sized from what it will hold, not only from the old
    // one: a block read from a file may point several items at one string,
    // and re-packing gives each its own copy.
    int64_t need = kSzListHeader + 4 * static_cast<int64_t>(old->nItem);
    for (int i = 0; i < old->nItem; ++i) {
        const char* s = SzListItem(old, i);
        if (s[0] != '\0') {
            need += static_cast<int64_t>(strlen(s)) + 1;
        }
    }
    int64_t size = 2 * static_cast<int64_t>(old->cbAlloc);
    while (size < need) {
        size *= 2;
    }
    if (size > INT_MAX) {
        TLIBC_LOG_ERR("list of %d bytes cannot double", old->cbAlloc);
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
        return -1;
    }
    TLIBSZLIST* grown = TLIBCSzListAlloc(static_cast<int>(size));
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
