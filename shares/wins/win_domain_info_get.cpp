#include "core/err.h"
#include "shares/win.h"
#include "wins_internal.h"

int TENVWinDomainInfoGet(const char* szKey, char* szValue, int cbValue)
{
    // The logged conditions spell NULL as the appliance prints it.
    // clang-format off
    TLIBC_CHECK_ARG(((void *)0) != szKey, -1);
    TLIBC_CHECK_ARG(((void *)0) != szValue, -1);
    TLIBC_CHECK_ARG(0 < cbValue, -1);
    // clang-format on
    return qvx::shares::GetKeyValue(TENV_WIN_DOMAIN_INFO_FILE, szKey, szValue, cbValue);
}
