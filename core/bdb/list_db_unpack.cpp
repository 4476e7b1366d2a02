#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bdb/bdb_internal.h"
#include "core/err.h"
#include "qvx/le.h"

static constexpr uint32_t kHeaderBytes = 24;

// The block comes from a file: every size and offset is checked before the
// list is handed out, so a damaged file gives an error, never a wild read.
static bool WellFormed(const uint8_t* b, uint32_t size)
{
    if (size <= kHeaderBytes) {
        return false;
    }
    const uint32_t cbAlloc = qvx::le::Get32(b);
    const uint32_t nItem = qvx::le::Get32(b + 4);
    const uint32_t cbFree = qvx::le::Get32(b + 8);
    const uint32_t pString = qvx::le::Get32(b + 16);
    const uint32_t pEmpty = qvx::le::Get32(b + 20);
    if (cbAlloc != size || nItem > (size - kHeaderBytes) / 4) {
        return false;
    }
    const uint32_t itemsEnd = kHeaderBytes + 4 * nItem;
    // The last byte is the shared empty string and ends every string above it.
    if (pEmpty != size - 1 || b[size - 1] != 0 || pString < itemsEnd || pString > size || cbFree > pString - itemsEnd) {
        return false;
    }
    // Every string must fit when the list is re-packed (as growing it does),
    // each item with a copy of its own: offsets that all point at one long
    // string are each in range, yet their copies would not fit in the block.
    // The budget bounds the work too, however the items overlap.
    uint32_t room = size - itemsEnd;
    for (uint32_t i = 0; i < nItem; ++i) {
        const uint32_t off = qvx::le::Get32(b + kHeaderBytes + 4 * i);
        if (off != pEmpty && (off < pString || off >= size)) {
            return false;
        }
        const char* s = reinterpret_cast<const char*>(b) + off;
        if (s[0] == '\0') {
            continue;
        }
        const size_t len = strnlen(s, room);
        if (len >= room) {
            return false;
        }
        room -= static_cast<uint32_t>(len) + 1;
    }
    return true;
}

TLIBSZLIST* TLIBCListDBUnpack(const void* packed, int size)
{
    TLIBC_CHECK_ARG(nullptr != packed && 0 < size, nullptr);
    const auto* b = static_cast<const uint8_t*>(packed);
    if (!WellFormed(b, static_cast<uint32_t>(size))) {
        TLIBC_LOG_ERR("bad packed list of %d bytes.", size);
        TLIBC_ERR_SET(TLIBC_ERR_BAD_FORMAT);
        return nullptr;
    }
    auto* list = static_cast<TLIBSZLIST*>(malloc(static_cast<size_t>(size)));
    if (list == nullptr) {
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
        return nullptr;
    }
    list->cbAlloc = static_cast<int>(qvx::le::Get32(b));
    list->nItem = static_cast<int>(qvx::le::Get32(b + 4));
    list->cbFree = static_cast<int>(qvx::le::Get32(b + 8));
    list->sortMode = static_cast<int>(qvx::le::Get32(b + 12));
    list->pString = qvx::le::Get32(b + 16);
    list->pEmpty = qvx::le::Get32(b + 20);
    for (int i = 0; i < list->nItem; ++i) {
        list->item[i] = qvx::le::Get32(b + kHeaderBytes + 4 * static_cast<uint32_t>(i));
    }
    const uint32_t itemsEnd = kHeaderBytes + 4 * static_cast<uint32_t>(list->nItem);
    memcpy(reinterpret_cast<uint8_t*>(list) + itemsEnd, b + itemsEnd, static_cast<size_t>(size) - itemsEnd);
    return list;
}
