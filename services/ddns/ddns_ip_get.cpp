#include <cstdio>

#include "core/conf.h"
#include "core/err.h"
#include "ddns/ddns_internal.h"
#include "services/ddns.h"

int TENVDDNSIpGet(const char* szKey, char* szBuf, int cbBuf)
{
    if (szKey == nullptr || szBuf == nullptr || cbBuf <= 0) {
        TLIBCErrSetCode(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    // The address registered comes from here: never from a file others made.
    if (qvx::ddns::InTmpTrusted(TENV_DDNS_INFO_FILE) &&
        TLIBCFileGetKeyValue(TENV_DDNS_INFO_FILE, szKey, szBuf, cbBuf, 0) > 0) {
        return 1;
    }
    snprintf(szBuf, static_cast<size_t>(cbBuf), "0.0.0.0");
    syslog(LOG_ERR, "%s(%s:%d): Get [%s] IP failed\n", "TENVDDNSIpGet", __FILE_NAME__, __LINE__, szKey);
    return 0;
}
