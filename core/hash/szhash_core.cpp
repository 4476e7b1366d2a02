/*
 * Does the open-addressing work for a string hash held in one block. A key hashes to a home slot
 * and probing goes forward from there, wrapping at the end. A slot's key and value are offsets
 * from the block's start into the arena. A zero key with a zero value is a never-used slot, which
 * ends a probe; a zero key with a nonzero value is a tombstone, which does not.
 */
#include <cstring>

#include "szhash_internal.h"

// The key is summed as 4-byte little-endian words, the last one partial: "abc" is 0x636261 =
// 6513249, which modulo 31 gives slot 25.
int TLIBISzHashCode(const char* key, int nBucket)
{
    const auto* p = reinterpret_cast<const unsigned char*>(key);
    uint32_t sum = 0;
    for (;;) {
        uint32_t word = 0;
        int i = 0;
        for (; i < 4 && p[i] != 0; ++i) {
            word |= static_cast<uint32_t>(p[i]) << (8 * i);
        }
        sum += word;
        if (i < 4) {
            break;
        }
        p += 4;
    }
    return static_cast<int>(sum % static_cast<uint32_t>(nBucket));
}

int TLIBISzHashFind(const TLIBSZHASH* h, const char* key)
{
    int home = TLIBISzHashCode(key, h->nBucket);
    int i = home;
    do {
        const TLIBSZHASHSLOT& s = h->slot[i];
        // A key offset of zero can never point at a string, because the arena begins after the
        // header and the slots.
        if (s.key != 0) {
            if (strcmp(SzHashAt(h, s.key), key) == 0) {
                return i;
            }
        } else if (s.value == 0) {
            // A never-used slot ends the chain, since no insert placed this key past it.
            return -1;
        }
        i = i + 1 == h->nBucket ? 0 : i + 1;
    } while (i != home);
    return -1;
}

int TLIBISzHashFindSlot(const TLIBSZHASH* h, const char* key)
{
    int home = TLIBISzHashCode(key, h->nBucket);
    const TLIBSZHASHSLOT& hs = h->slot[home];
    if (hs.key == 0 ? hs.value == 0 : strcmp(SzHashAt(h, hs.key), key) == 0) {
        return home;
    }
    // A tombstone at the home slot is passed over: the key may live further on.
    int spare = -1;
    int i = home + 1 == h->nBucket ? 0 : home + 1;
    while (i != home) {
        const TLIBSZHASHSLOT& s = h->slot[i];
        if (s.key != 0) {
            if (strcmp(SzHashAt(h, s.key), key) == 0) {
                return i;
            }
        } else {
            if (spare < 0) {
                spare = i;
            }
            if (s.value == 0) {
                break;
            }
        }
        i = i + 1 == h->nBucket ? 0 : i + 1;
    }
    // Gives the first free slot after home, whether a tombstone or never used, when the key is not
    // met; gives -1 when the probe wrapped without finding one.
    return spare;
}

uint32_t TLIBISzHashPutAt(TLIBSZHASH* h, const char* text, size_t len)
{
    uint32_t at = h->pFree;
    memcpy(SzHashBase(h) + at, text, len);
    SzHashBase(h)[at + len] = '\0';
    // Strings are only appended, and the bytes of replaced values stay spent until a rehash copies
    // the live pairs.
    h->pFree += static_cast<uint32_t>(len + 1);
    h->cbFree -= static_cast<int>(len + 1);
    return at;
}

void TLIBISzHashInsert(TLIBSZHASH* h, int slot, const char* key, const char* value)
{
    h->slot[slot].key = TLIBISzHashPutAt(h, key, strlen(key));
    h->slot[slot].value = TLIBISzHashPutAt(h, value, strlen(value));
    h->nItem++;
}

void TLIBISzHashReplaceValue(TLIBSZHASH* h, int slot, const char* value)
{
    char* old = SzHashBase(h) + h->slot[slot].value;
    size_t len = strlen(value);
    // A value that is not longer is written over the old bytes; a longer one is appended, and the
    // old copy is left in the arena.
    if (len <= strlen(old)) {
        memmove(old, value, len + 1);
        return;
    }
    h->slot[slot].value = TLIBISzHashPutAt(h, value, len);
}

void TLIBISzHashCopy(TLIBSZHASH* to, const TLIBSZHASH* from)
{
    for (int i = 0; i < from->nBucket; ++i) {
        const TLIBSZHASHSLOT& s = from->slot[i];
        if (s.key == 0) {
            continue;
        }
        const char* key = SzHashAt(from, s.key);
        // The caller must size to so that every key finds a slot and the arena has room, since
        // nothing here checks.
        TLIBISzHashInsert(to, TLIBISzHashFindSlot(to, key), key, SzHashAt(from, s.value));
    }
}

TLIBSZHASH* TLIBISzHashRehash(const TLIBSZHASH* h, int nBucket, int64_t cbArena)
{
    if (cbArena > INT32_MAX) {
        // A clamped size still goes over once slots and header are added, so the allocator then
        // refuses it with TLIBC_ERR_NOMEM.
        cbArena = INT32_MAX;  // the allocator refuses what does not fit
    }
    TLIBSZHASH* to = TLIBISzHashAllocator(nBucket, static_cast<int>(cbArena));
    if (to != nullptr) {
        TLIBISzHashCopy(to, h);
    }
    return to;
}
