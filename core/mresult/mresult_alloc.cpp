/*
 * Allocates zeroed result records with their byte size recorded, and frees them.
 */
#include <cstdlib>

#include "core/err.h"
#include "core/mresult.h"

// Bytes of a new record: room for 16 codes.
static constexpr int kFirstSize = 80;

TLIBMRESULT* TLIBCMResultAlloc(void)
{
    // calloc zeroes the counts and codes, so a new record holds no items.
    auto* r = static_cast<TLIBMRESULT*>(calloc(1, kFirstSize));
    if (r == nullptr) {
        TLIBC_LOG_ERR("calloc(%d) failed", kFirstSize);
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
        return nullptr;
    }
    r->cbAlloc = kFirstSize;
    return r;
}

void TLIBCMResultFree(TLIBMRESULT* pMResult) { free(pMResult); }
