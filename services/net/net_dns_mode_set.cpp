/*
 * Saves "static" or "auto" as the DNS mode and reapplies the resolver file; any other mode is
 * refused.
 */
#include <cstring>

#include "core/err.h"
#include "core/info.h"
#include "services/network.h"

int TENVNetDnsModeSet(const char* szMode)
{
    TLIBC_CHECK_ARG(szMode != nullptr, -1);
    if (strcmp(szMode, "static") != 0 && strcmp(szMode, "auto") != 0) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    if (TLIBCINFOSetKeyValue("dns_mode", szMode) != 0) {
        return -1;
    }
    return TENVNetDnsUpdate();
}
