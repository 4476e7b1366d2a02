#include "core/err.h"
#include "core/mresult.h"

int TLIBCMResultSetPluginError(TLIBMRESULT* pMResult)
{
    // The logged condition spells NULL as the appliance prints it.
    // clang-format off
    TLIBC_CHECK_ARG(((void *)0) != pMResult, -1);
    // clang-format on
    pMResult->pluginError = 1;
    return 0;
}

int TLIBCMResultPluginSuccess(const TLIBMRESULT* pMResult)
{
    // The logged condition spells NULL as the appliance prints it.
    // clang-format off
    TLIBC_CHECK_ARG(((void *)0) != pMResult, 0);
    // clang-format on
    return pMResult->pluginError == 1 ? 0 : 1;
}
