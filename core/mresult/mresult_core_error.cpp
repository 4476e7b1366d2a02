#include "core/err.h"
#include "core/mresult.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
int TLIBCMResultSetCoreError(TLIBMRESULT* pMResult, unsigned idx, int code)
{
    TLIBC_CHECK_ARG(((void*)0) != pMResult, -1);
    // nItems is never negative, so the mixed comparison is the intended one.
    TLIBC_CHECK_ARG(idx < pMResult->nItems, -1);
    pMResult->code[idx] = code;
    return 0;
}
#pragma GCC diagnostic pop

int* TLIBCMResultCoreErrorsGet(TLIBMRESULT* pMResult)
{
    TLIBC_CHECK_ARG(((void*)0) != pMResult, nullptr);
    return pMResult->nItems == 0 ? nullptr : pMResult->code;
}
