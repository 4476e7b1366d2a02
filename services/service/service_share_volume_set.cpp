/*
 * Picks and sets a volume for the service a share name maps to. An empty name, or one that maps to
 * no service, fails with -1.
 */
#include "core/err.h"
#include "services/service.h"

int TENVServiceShareVolumeSet(const char* szShareName)
{
    TLIBC_CHECK_ARG(szShareName != nullptr && szShareName[0] != '\0', -1);
    const SERV_SHARE_ID id = qvx::services::ShareIdOf(szShareName);
    if (id == SERV_SHARE_NONE) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    return TENVServiceVolumeAutoSet(id);
}
