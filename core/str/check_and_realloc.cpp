/*
 * Grows a heap buffer to at least cbNeed bytes while keeping *ppData and *pcbAlloc in step. A null
 * buffer gets a zeroed block, one that is large enough is left alone, and a smaller one is
 * reallocated to exactly cbNeed.
 */
#include <cerrno>
#include <cstdlib>
#include <sys/types.h>

#include "core/err.h"
#include "core/str.h"

int TLIBCCheckAndRealloc(void** ppData, size_t* pcbAlloc, size_t cbNeed)
{
    TLIBC_CHECK_ARG(ppData != nullptr && pcbAlloc != nullptr && cbNeed != 0, -1);
    if (*ppData == nullptr) {
        *ppData = calloc(1, cbNeed);
        if (*ppData == nullptr) {
            TLIBC_LOG_ERR("NULL == *ppData, NULL == malloc(%zd). errno=%d/%m", static_cast<ssize_t>(cbNeed), errno);
            TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
            return -1;
        }
        *pcbAlloc = cbNeed;
        return 0;
    }
    TLIBC_CHECK_ARG(*pcbAlloc != 0, -1);
    // The buffer never shrinks: with 4096 bytes held and 100 needed, it returns 0 and changes
    // nothing.
    if (*pcbAlloc >= cbNeed) {
        return 0;
    }
    size_t had = *pcbAlloc;
    *ppData = TLIBCReallocOrFree(*ppData, cbNeed);
    if (*ppData == nullptr) {
        TLIBC_LOG_ERR("NULL != *ppData, cbNeed=[%zd] > *pcbAlloc=[%zd]. errno=%d/%m", static_cast<ssize_t>(cbNeed),
                      static_cast<ssize_t>(had), errno);
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
        return -1;
    }
    *pcbAlloc = cbNeed;
    return 0;
}
