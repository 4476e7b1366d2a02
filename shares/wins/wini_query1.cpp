/*
 * Reads [global] of the share configuration and reports the domain name it holds. With security
 * "ads" that is the realm, otherwise the workgroup, copied into szBuf whole or not at all.
 * *pbDomain is 1 for "ads" or "domain" security; *pbSamba, when asked for, says whether Samba is
 * enabled.
 */
#include <cstring>
#include <syslog.h>

#include "core/conf.h"
#include "core/err.h"
#include "qvx/raii.h"
#include "shares/win.h"
#include "wins_internal.h"

int WINIQuery1(char* szBuf, int cbBuf, int* pbDomain, int* pbSamba)
{
    TLIBC_CHECK_ARG(szBuf != nullptr && cbBuf > 0 && pbDomain != nullptr, -1);
    // Emptied first, so every failure below leaves szBuf as an empty string.
    memset(szBuf, 0, static_cast<size_t>(cbBuf));
    qvx::SzHash global(1024);
    if (!global) {
        return TLIBC_ERR_SET(TLIBC_ERR_NOMEM), -1;
    }
    if (TLIBCFileGetSection(TENV_SMB_CONF, "global", global.addr()) < 0) {
        TLIBC_LOG_ERR("TLIBCFileGetSection failed [%X]!!", TLIBCErrGet());
        return -1;
    }
    const char* security = TLIBCSzHashGetValue(global.get(), "security");
    if (security == nullptr) {
        TLIBC_LOG_ERR("key [security] not found or error!!");
        return TLIBC_ERR_SET(TLIBC_ERR_NOT_FOUND), -1;
    }
    // security=ads with realm=CORP.EXAMPLE gives "CORP.EXAMPLE" and *pbDomain 1; security=user
    // gives the workgroup and 0.
    bool ads = strcmp(security, "ads") == 0;
    const char* key = ads ? "realm" : "workgroup";
    const char* name = TLIBCSzHashGetValue(global.get(), key);
    if (name == nullptr) {
        TLIBC_LOG_ERR("key [%s] not found or error!!", key);
        return TLIBC_ERR_SET(TLIBC_ERR_NOT_FOUND), -1;
    }
    // A value that does not fit sets 0x1100 and leaves szBuf empty.
    if (qvx::shares::CopyValue(name, szBuf, cbBuf, key) != 0) {
        return -1;
    }
    *pbDomain = ads || strcmp(security, "domain") == 0 ? 1 : 0;
    if (pbSamba != nullptr) {
        *pbSamba = TENVWinIsSambaEnabled();
    }
    return 0;
}
