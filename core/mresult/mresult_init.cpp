#include <cstdint>
#include <cstdlib>

#include "core/err.h"
#include "core/mresult.h"
#include "core/str.h"

static TLIBMRESULT* TLIBIMResultExpand(TLIBMRESULT* pMResult, int64_t size)
{
    // The logged condition spells NULL as the appliance prints it.
    // clang-format off
    TLIBC_CHECK_ARG(((void *)0) != pMResult, nullptr);
    // clang-format on
    int64_t cb = (size & ~static_cast<int64_t>(7)) + 8;
    if (cb > INT32_MAX) {
        free(pMResult);
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
        return nullptr;
    }
    auto* grown = static_cast<TLIBMRESULT*>(TLIBCReallocOrFree(pMResult, static_cast<size_t>(cb)));
    if (grown == nullptr) {
        TLIBC_LOG_ERR("realloc(%lld) failed", static_cast<long long>(cb));
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
        return nullptr;
    }
    grown->cbAlloc = static_cast<int>(cb);
    return grown;
}

TLIBMRESULT* TLIBCMResultInit(TLIBMRESULT* pMResult, int n, int value)
{
    // The logged condition spells NULL as the appliance prints it.
    // clang-format off
    TLIBC_CHECK_ARG(((void *)0) != pMResult, nullptr);
    // clang-format on
    TLIBC_CHECK_ARG(n >= 0, nullptr);
    // The 12-byte header, the codes and a spare word.
    int64_t need = 4 * static_cast<int64_t>(n) + 16;
    if (pMResult->cbAlloc < need) {
        pMResult = TLIBIMResultExpand(pMResult, need);
        if (pMResult == nullptr) {
            return nullptr;
        }
    }
    pMResult->pluginError = 0;
    pMResult->nItems = n;
    for (int i = 0; i < n; ++i) {
        pMResult->code[i] = value;
    }
    return pMResult;
}
