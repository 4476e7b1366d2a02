/*
 * Allocates a zeroed list block of at least kSzListMinSize bytes. Item offsets grow forward from
 * the header, and strings are packed backward from the end.
 */
#include <cstdlib>

#include "core/err.h"
#include "szlist_internal.h"

TLIBSZLIST* TLIBCSzListAlloc(int size)
{
    if (size < kSzListMinSize) {
        size = kSzListMinSize;
    }
    // Zero-filled: a list block may be written to a file as it is.
    auto* list = static_cast<TLIBSZLIST*>(calloc(1, static_cast<size_t>(size)));
    if (list == nullptr) {
        TLIBC_LOG_ERR("calloc(%d) failed", size);
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
        return nullptr;
    }
    list->cbAlloc = size;
    list->nItem = 0;
    list->cbFree = size - kSzListHeader;
    list->sortMode = 0;
    list->pString = static_cast<uint32_t>(size);
    // The last byte, zeroed by calloc, serves as the empty string that empty items point at.
    list->pEmpty = static_cast<uint32_t>(size - 1);
    return list;
}

void TLIBCSzListFree(TLIBSZLIST* list) { free(list); }
