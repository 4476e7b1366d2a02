/*
 * Inserts a string at an index. In a sorted list the string goes to its sorted place and the index
 * is ignored. Push appends and InsertFirst prepends. A string taken from the list's own block is
 * copied first, because TLIBISzListExpand frees the old block.
 */
#include <cstring>
#include <new>
#include <string>

#include "core/err.h"
#include "szlist_internal.h"

static int InsertAt(TLIBSZLIST** plist, int index, const char* str)
{
    TLIBSZLIST* list = *plist;
    if (list->sortMode == 0x1 || list->sortMode == 0x10) {
        bool found = false;
        index = TLIBISzListFindIndex(list, str, list->sortMode, &found);
        if (index < 0) {
            return -1;
        }
    }
    size_t len = strlen(str);
    // An index past the end is padded with empty items, e.g. nItem 2 and index 5 add 3 fillers and
    // the string then lands at 5.
    int64_t fill = index > list->nItem ? static_cast<int64_t>(index) - list->nItem : 0;
    // Bytes needed for the string, its NUL, its offset and the fillers, e.g. "abc" with 3 fillers
    // costs 3+1+4+12=20.
    int64_t cost = static_cast<int64_t>(len) + 1 + 4 + 4 * fill;
    // One doubling may not be enough, and each one replaces the block, so the list is read again.
    while (list->cbFree < cost) {
        if (TLIBISzListExpand(plist) < 0) {
            return -1;
        }
        list = *plist;
    }
    for (; fill > 0; --fill) {
        list->item[list->nItem++] = list->pEmpty;
        list->cbFree -= 4;
    }
    list->pString -= static_cast<uint32_t>(len + 1);
    memcpy(SzListBase(list) + list->pString, str, len + 1);
    // When appending, nItem - index is 0 and nothing moves.
    memmove(&list->item[index + 1], &list->item[index], static_cast<size_t>(list->nItem - index) * sizeof(uint32_t));
    list->item[index] = list->pString;
    list->nItem++;
    list->cbFree -= static_cast<int>(len + 1 + 4);
    return index;
}

int TLIBCSzListInsert(TLIBSZLIST** list, int index, const char* str)
{
    TLIBC_CHECK_ARG(list != nullptr && *list != nullptr && str != nullptr && index >= 0, -1);
    // One of the list's own items would be freed by a doubling half-way.
    if (SzListOwns(*list, str)) {
        try {
            std::string copy(str);
            return InsertAt(list, index, copy.c_str());
        } catch (const std::bad_alloc&) {
            TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
            return -1;
        }
    }
    return InsertAt(list, index, str);
}

int TLIBCSzListPush(TLIBSZLIST** list, const char* str)
{
    TLIBC_CHECK_ARG(list != nullptr && *list != nullptr, -1);
    return TLIBCSzListInsert(list, (*list)->nItem, str);
}

int TLIBCSzListInsertFirst(TLIBSZLIST** list, const char* str) { return TLIBCSzListInsert(list, 0, str); }
