#include "szhash_internal.h"

const char* TLIBCSzHashRemoveKey(TLIBSZHASH* hash, const char* key)
{
    if (hash == nullptr || key == nullptr) {
        return nullptr;
    }
    int i = TLIBISzHashFind(hash, key);
    if (i < 0) {
        return nullptr;
    }
    // The value stays: a slot with a value but no key is a tombstone that
    // keeps the probe chains through it intact.
    hash->slot[i].key = 0;
    hash->nItem--;
    return SzHashAt(hash, hash->slot[i].value);
}

TLIBSZHASH* TLIBCSzHashRemoveAll(TLIBSZHASH* hash)
{
    if (hash == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < hash->nBucket; ++i) {
        hash->slot[i].key = 0;
    }
    hash->nItem = 0;
    hash->pFree = SzHashArenaStart(hash);
    hash->cbFree = hash->cbArena;
    return hash;
}
