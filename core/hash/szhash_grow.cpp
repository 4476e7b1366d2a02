#include <cstdlib>

#include "core/err.h"
#include "szhash_internal.h"

int TLIBISzHashGrow(TLIBSZHASH** ph, int64_t need)
{
    TLIBSZHASH* h = *ph;
    // Fewer than a quarter of the slots without a live key: probe chains get
    // long, so the slot count grows (31, 119, 471, ...).
    bool crowded = static_cast<double>(h->nBucket - h->nItem) / h->nBucket < 0.25;
    int64_t buckets = crowded ? 4 * static_cast<int64_t>(h->nBucket) - 5 : h->nBucket;
    int64_t arena = h->cbArena;
    if (need < h->cbFree) {
        if (!crowded) {
            return 0;
        }
    } else {
        int64_t avg = h->nItem > 0 ? h->cbArena / h->nItem : need;
        arena = need + h->cbArena + (h->nBucket - h->nItem) * avg;
    }
    if (buckets > INT32_MAX / 8) {
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
        return -1;
    }
    TLIBSZHASH* grown = TLIBISzHashRehash(h, static_cast<int>(buckets), arena);
    if (grown == nullptr) {
        return -1;
    }
    free(h);
    *ph = grown;
    return 1;
}
