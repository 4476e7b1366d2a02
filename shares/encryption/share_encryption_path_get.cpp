#include <syslog.h>

#include <cstdio>
#include <cstring>

#include "core/err.h"
#include "shares/share_encryption.h"

int TENVShareEncryptionPathGet(TENV_SHARE_ENC_REQ* pReq)
{
    if (pReq == nullptr || pReq->pTarget == nullptr || pReq->pTarget->szPath == nullptr) {
        return -1;
    }
    if (pReq->szStorePath[0] != '\0') {
        return 0;
    }
    const char* path = pReq->pTarget->szPath;
    const char* slash = strrchr(path, '/');
    if (slash == nullptr) {
        TLIBC_LOG_ERR("[%s] path error", path);
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    // The store lies beside the share folder: ".../secret" keeps ".../@secret@".
    const int n = snprintf(pReq->szStorePath, sizeof(pReq->szStorePath), "%.*s/@%s@", static_cast<int>(slash - path),
                           path, slash + 1);
    if (n < 0 || static_cast<size_t>(n) >= sizeof(pReq->szStorePath)) {
        pReq->szStorePath[0] = '\0';
        return TLIBC_ERR_SET(TLIBC_ERR_BUF_TOO_SMALL), -1;
    }
    return 0;
}
