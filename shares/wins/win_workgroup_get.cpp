/*
 * Reads the workgroup value of the share configuration into the caller's zeroed buffer; on failure
 * the buffer is left empty, an error logged and -1 returned.
 */
#include <cstring>

#include "core/err.h"
#include "shares/win.h"
#include "wins_internal.h"

int TENVWinWorkgroupGet(char* szBuf, int cbBuf)
{
    TLIBC_CHECK_ARG(szBuf != nullptr && cbBuf > 0, -1);
    memset(szBuf, 0, static_cast<size_t>(cbBuf));
    if (qvx::shares::GetKeyValue(TENV_SMB_CONF, "workgroup", szBuf, cbBuf) < 0) {
        szBuf[0] = '\0';
        TLIBC_LOG_ERR("Failed to get workgroup information.");
        return -1;
    }
    return 0;
}
