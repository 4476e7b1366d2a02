/*
 * The value returned points into the hash block, which TLIBISzHashGrow frees when it rebuilds.
 */
#include "szhash_internal.h"

const char* TLIBCSzHashGetValue(const TLIBSZHASH* hash, const char* key)
{
    if (hash == nullptr || key == nullptr) {
        return nullptr;
    }
    int i = TLIBISzHashFind(hash, key);
    return i < 0 ? nullptr : SzHashAt(hash, hash->slot[i].value);
}
