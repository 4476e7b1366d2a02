/*
 * Allocates a string hash as one zero-filled block: a header, then nBucket 8-byte slots, then the
 * arena for key and value strings. Every slot starts empty, and a single free releases the whole
 * block.
 */
#include <cstdlib>

#include "core/err.h"
#include "szhash_internal.h"

TLIBSZHASH* TLIBISzHashAllocator(int nBucket, int cbArena)
{
    // The sum is taken in 64 bits so it cannot wrap before the INT32_MAX check.
    int64_t size = static_cast<int64_t>(cbArena) + 8 * static_cast<int64_t>(nBucket) + kSzHashHeader;
    if (nBucket <= 0 || cbArena < 0 || size > INT32_MAX) {
        TLIBC_LOG_ERR("hash of %d slots and %d bytes is too large", nBucket, cbArena);
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
        return nullptr;
    }
    auto* h = static_cast<TLIBSZHASH*>(calloc(1, static_cast<size_t>(size)));
    if (h == nullptr) {
        TLIBC_LOG_ERR("calloc(%lld) failed", static_cast<long long>(size));
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
        return nullptr;
    }
    h->cbArena = cbArena;
    h->cbFree = cbArena;
    h->nBucket = nBucket;
    h->nItem = 0;
    h->pFree = SzHashArenaStart(h);
    return h;
}

TLIBSZHASH* TLIBCSzHashAlloc(int size)
{
    // Starts with 31 slots and at least 512 arena bytes, so a size of 100 gives a 780-byte block
    // whose arena begins at offset 268.
    return TLIBISzHashAllocator(kSzHashFirstBuckets, size < kSzHashMinArena ? kSzHashMinArena : size);
}

void TLIBCSzHashFree(TLIBSZHASH* hash) { free(hash); }
