/*
 * Derives an encrypted share's store folder from the target share's path and writes it into the
 * request, keeping any store path the caller has already filled in.
 */
#include <syslog.h>

#include <cstring>
#include <string>

#include "core/err.h"
#include "shares/share_enc.h"

int TENVShareEncryptionPathGet(TENV_SHARE_ENC_REQ* pReq)
{
    TLIBC_CHECK_ARG(nullptr != pReq && nullptr != pReq->pTarget, -1);
    if (pReq->szStorePath[0] != '\0') {
        return 0;
    }
    // The store lies beside the share folder: /volume1/secret has /volume1/@secret@.
    std::string path = pReq->pTarget->szPath;
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        syslog(LOG_ERR, "%s:%d [%s] path error", __FILE_NAME__, __LINE__, path.c_str());
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    std::string store = path.substr(0, slash) + "/@" + path.substr(slash + 1) + "@";
    // The store path must fit along with its terminating nul, so a length equal to the buffer
    // fails rather than being cut short.
    if (store.size() >= sizeof(pReq->szStorePath)) {
        TLIBC_ERR_SET(TENV_ERR_VALUE_TOO_LONG);
        return -1;
    }
    memcpy(pReq->szStorePath, store.c_str(), store.size() + 1);
    return 0;
}
