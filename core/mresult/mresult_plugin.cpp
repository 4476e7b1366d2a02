#include "core/err.h"
#include "core/mresult.h"

int TLIBCMResultSetPluginError(TLIBMRESULT* pMResult)
{
    TLIBC_CHECK_ARG(((void*)0) != pMResult, -1);
    pMResult->pluginError = 1;
    return 0;
}

int TLIBCMResultPluginSuccess(const TLIBMRESULT* pMResult)
{
    TLIBC_CHECK_ARG(((void*)0) != pMResult, 0);
    return pMResult->pluginError == 1 ? 0 : 1;
}
