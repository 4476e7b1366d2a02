/*
 * Returns a pointer into the block, or null when the list or index is bad.
 */
#include "core/err.h"
#include "szlist_internal.h"

const char* TLIBCSzListGet(const TLIBSZLIST* list, int index)
{
    TLIBC_CHECK_ARG(list != nullptr && index >= 0 && index < list->nItem, nullptr);
    return SzListItem(list, index);
}
