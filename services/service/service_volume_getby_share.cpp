/*
 * Gives the folder holding a share's path as that share's volume. It returns 1 with the path in
 * szBuf, 0 when no such share exists, and -1 on any other failure or when the buffer is too small.
 */
#include "core/err.h"
#include "service_volume_internal.h"
#include "shares/share.h"

int TENVServiceVolumeGetByShare(const char* szShareName, char* szBuf, int cbBuf)
{
    TLIBC_CHECK_ARG(szShareName != nullptr && szShareName[0] != '\0' && szBuf != nullptr && cbBuf > 0, -1);
    TENV_SHARE* share = nullptr;
    if (TENVShareGet(szShareName, &share) != 0) {
        TENVShareFree(share);
        return TLIBCErrGet() == TENV_ERR_NO_SHARE ? 0 : -1;
    }
    const bool put = qvx::services::PutPath(qvx::services::Parent(share->szPath), szBuf, cbBuf);
    TENVShareFree(share);
    return put ? 1 : -1;
}
