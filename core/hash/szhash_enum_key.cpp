/*
 * Counts a hash's live keys in slot order and pushes each onto list when one is given. Gives -1 on
 * a null hash or a failed push.
 */
#include "szhash_internal.h"

int TLIBCSzHashEnumKey(const TLIBSZHASH* hash, TLIBSZLIST** list)
{
    if (hash == nullptr) {
        return -1;
    }
    if (hash->nItem == 0) {
        return 0;
    }
    int n = 0;
    for (int i = 0; i < hash->nBucket; ++i) {
        if (hash->slot[i].key == 0) {
            continue;
        }
        if (list != nullptr && TLIBCSzListPush(list, SzHashAt(hash, hash->slot[i].key)) < 0) {
            return -1;
        }
        ++n;
    }
    return n;
}
