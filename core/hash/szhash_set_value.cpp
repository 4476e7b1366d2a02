/*
 * Sets a key's value in a string hash that a rebuild may move. The public entry checks its
 * arguments and copies a key or value that points into the hash itself. SetValue then reuses the
 * old value's place when the new value is no longer, and otherwise has TLIBISzHashGrow make room.
 */
#include <cstring>
#include <new>
#include <string>

#include "core/err.h"
#include "szhash_internal.h"

static int SetValue(TLIBSZHASH** ph, const char* key, const char* value)
{
    int slot = TLIBISzHashFindSlot(*ph, key);
    bool exists = slot >= 0 && (*ph)->slot[slot].key != 0;
    // Bytes the arena must give: for an existing key only the value and its NUL, for a new key
    // both strings and two NULs, e.g. key "ab" and value "cde" need 7.
    int64_t need =
        exists ? static_cast<int64_t>(strlen(value)) + 1 : static_cast<int64_t>(strlen(key)) + strlen(value) + 2;
    if (exists && strlen(value) <= strlen(SzHashAt(*ph, (*ph)->slot[slot].value))) {
        TLIBISzHashReplaceValue(*ph, slot, value);
        return slot;
    }
    int grown = TLIBISzHashGrow(ph, need);
    if (grown < 0) {
        return -1;
    }
    TLIBSZHASH* h = *ph;
    // After a rebuild the old slot index means nothing, and a negative slot means there was no
    // place yet, so the slot is looked up again.
    if (grown > 0 || slot < 0) {
        slot = TLIBISzHashFindSlot(h, key);
        if (slot < 0) {
            return -1;
        }
    }
    if (exists) {
        TLIBISzHashReplaceValue(h, slot, value);
    } else {
        TLIBISzHashInsert(h, slot, key, value);
    }
    return slot;
}

int TLIBCSzHashSetValue(TLIBSZHASH** hash, const char* key, const char* value)
{
    if (hash == nullptr || *hash == nullptr || key == nullptr || value == nullptr) {
        return -1;
    }
    // A key or value taken from this very hash would be freed by a rebuild.
    auto inside = [h = *hash](const char* p) {
        auto b = reinterpret_cast<uintptr_t>(h);
        auto q = reinterpret_cast<uintptr_t>(p);
        // The hash spans its header, 8 bytes per bucket and the arena.
        return q >= b &&
               q < b + kSzHashHeader + 8 * static_cast<uint32_t>(h->nBucket) + static_cast<uint32_t>(h->cbArena);
    };
    if (inside(key) || inside(value)) {
        try {
            std::string k(key);
            std::string v(value);
            return SetValue(hash, k.c_str(), v.c_str());
        } catch (const std::bad_alloc&) {
            TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
            return -1;
        }
    }
    return SetValue(hash, key, value);
}
