#include "core/err.h"
#include "core/mresult.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
int TLIBCMResultSetCoreError(TLIBMRESULT* pMResult, unsigned idx, int code)
{
    // The logged condition spells NULL as the appliance prints it.
    // clang-format off
    TLIBC_CHECK_ARG(((void *)0) != pMResult, -1);
    // clang-format on
    // nItems is never negative, so the mixed comparison is the intended one.
    TLIBC_CHECK_ARG(idx < pMResult->nItems, -1);
    pMResult->code[idx] = code;
    return 0;
}
#pragma GCC diagnostic pop

int* TLIBCMResultCoreErrorsGet(TLIBMRESULT* pMResult)
{
    // The logged condition spells NULL as the appliance prints it.
    // clang-format off
    TLIBC_CHECK_ARG(((void *)0) != pMResult, nullptr);
    // clang-format on
    return pMResult->nItems == 0 ? nullptr : pMResult->code;
}
