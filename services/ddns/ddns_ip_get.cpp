#include <cstdio>

#include "core/conf.h"
#include "core/err.h"
#include "services/ddns.h"

int TENVDDNSIpGet(const char* szKey, char* szBuf, int cbBuf)
{
    if (szKey == nullptr || szBuf == nullptr || cbBuf <= 0) {
        TLIBCErrSetCode(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    if (TLIBCFileGetKeyValue(TENV_DDNS_INFO_FILE, szKey, szBuf, cbBuf, 0) > 0) {
        return 1;
    }
    snprintf(szBuf, static_cast<size_t>(cbBuf), "0.0.0.0");
    syslog(LOG_ERR, "%s(%s:%d): Get [%s] IP failed\n", "TENVDDNSIpGet", __FILE_NAME__, __LINE__, szKey);
    return 0;
}
