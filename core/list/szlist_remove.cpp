/*
 * Removes items by closing the gap in the offset table. The string bytes stay in the block, so a
 * returned pointer holds until the block is reset or expanded.
 */
#include <cstring>

#include "core/err.h"
#include "szlist_internal.h"

const char* TLIBCSzListRemove(TLIBSZLIST* list, int index)
{
    TLIBC_CHECK_ARG(list != nullptr && index >= 0 && index < list->nItem, nullptr);
    const char* removed = SzListItem(list, index);
    memmove(&list->item[index], &list->item[index + 1],
            static_cast<size_t>(list->nItem - index - 1) * sizeof(uint32_t));
    list->nItem--;
    list->cbFree += 4;
    return removed;
}

const char* TLIBCSzListRemoveFirst(TLIBSZLIST* list) { return TLIBCSzListRemove(list, 0); }

const char* TLIBCSzListRemoveLast(TLIBSZLIST* list)
{
    TLIBC_CHECK_ARG(list != nullptr, nullptr);
    // On an empty list the index -1 fails the check, and the result is null.
    return TLIBCSzListRemove(list, list->nItem - 1);
}

TLIBSZLIST* TLIBCSzListRemoveAll(TLIBSZLIST* list)
{
    TLIBC_CHECK_ARG(list != nullptr, nullptr);
    list->nItem = 0;
    // Strings written later overwrite the old ones, and the empty string at pEmpty is left in
    // place.
    list->pString = static_cast<uint32_t>(list->cbAlloc);
    list->cbFree = list->cbAlloc - kSzListHeader;
    return list;
}
