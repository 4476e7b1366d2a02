/*
 * Stores a string list as one value under its name, uppercased as UTF-8 and optionally prefixed
 * with '#'. TLIBIListDBPack copies the list's whole allocated block, with its header words and
 * item offsets rewritten little-endian. TLIBCListDBSet calls the Ex form with the prefix on, which
 * makes the record a bookkeeping key that cursor walks can skip.
 */
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bdb/bdb_internal.h"
#include "core/err.h"
#include "qvx/le.h"
#include "core/unicode.h"

// The header holds six 32-bit words: size, count, free bytes, sort mode, pString and pEmpty.
static constexpr size_t kHeaderWords = 6;

// The whole block, cbAlloc bytes, with every header word and item offset
// written little-endian; the gap and the strings are copied as they are.
static std::vector<uint8_t> TLIBIListDBPack(const TLIBSZLIST* list)
{
    const size_t cb = static_cast<size_t>(list->cbAlloc);
    std::vector<uint8_t> packed(cb);
    const uint32_t header[kHeaderWords] = {
        static_cast<uint32_t>(list->cbAlloc),
        static_cast<uint32_t>(list->nItem),
        static_cast<uint32_t>(list->cbFree),
        static_cast<uint32_t>(list->sortMode),
        list->pString,
        list->pEmpty,
    };
    for (size_t i = 0; i < kHeaderWords; ++i) {
        qvx::le::Put32(&packed[4 * i], header[i]);
    }
    // For example, 3 items end the offset table at 24 + 12 = 36 bytes; the bytes from there to
    // cbAlloc are copied unchanged.
    const size_t items = kHeaderWords * 4 + 4 * static_cast<size_t>(list->nItem);
    for (int i = 0; i < list->nItem; ++i) {
        qvx::le::Put32(&packed[kHeaderWords * 4 + 4 * static_cast<size_t>(i)], list->item[i]);
    }
    memcpy(packed.data() + items, reinterpret_cast<const uint8_t*>(list) + items, cb - items);
    return packed;
}

int TLIBCListDBSetEx(TLIBBDB* db, const char* name, const TLIBSZLIST* list, int hashPrefix)
{
    TLIBC_CHECK_ARG(nullptr != db && nullptr != name && nullptr != list, -1);
    // Ensures the header and offset table fit in cbAlloc, so packing never writes past the block;
    // the sum is taken in 64 bits so it cannot overflow.
    TLIBC_CHECK_ARG(static_cast<int64_t>(kHeaderWords * 4) + 4 * static_cast<int64_t>(list->nItem) <= list->cbAlloc &&
                        0 <= list->nItem,
                    -1);
    // Called first with no buffer to get the uppercased length, which then sizes the key and its
    // NUL.
    const int upperLen = TLIBCUnicodeUTF8StrUpper(name, nullptr, 0);
    if (upperLen < 0) {
        return -1;
    }
    std::string key(hashPrefix != 0 ? "#" : "");
    const size_t at = key.size();
    key.resize(at + static_cast<size_t>(upperLen) + 1);
    if (TLIBCUnicodeUTF8StrUpper(name, key.data() + at, upperLen + 1) != upperLen) {
        return -1;
    }
    const std::vector<uint8_t> packed = TLIBIListDBPack(list);
    // The key passed to the database includes its NUL.
    return TLIBCBdbSet(db, key.data(), static_cast<int>(key.size()), packed.data(), packed.size());
}

int TLIBCListDBSet(TLIBBDB* db, const char* name, const TLIBSZLIST* list)
{
    return TLIBCListDBSetEx(db, name, list, 1);
}
