#include <syslog.h>

#include "core/err.h"
#include "qvx/raii.h"
#include "shares/share_encryption.h"

namespace {

// The store path of the request's target, or of the share read by its name.
int StorePath(TENV_SHARE_ENC_REQ* pReq)
{
    if (pReq->pTarget != nullptr) {
        return TENVShareEncryptionPathGet(pReq);
    }
    TENV_SHARE* share = nullptr;
    if (TENVShareGet(pReq->szName, &share) != 0) {
        TENVShareFree(share);
        return -1;
    }
    pReq->pTarget = share;
    const int rc = TENVShareEncryptionPathGet(pReq);
    pReq->pTarget = nullptr;
    TENVShareFree(share);
    return rc;
}

}  // namespace

int TENVShareEncryptionAction(int action, TENV_SHARE_ENC_REQ* pReq)
{
    TLIBCErrSetCode(TLIBC_ERR_NONE);
    if (pReq == nullptr) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    switch (action) {
    case TENV_SHARE_ENC_PATH:
        return StorePath(pReq);
    default:
        // Locking, unlocking and the key files are not part of this build.
        TLIBC_LOG_ERR("Unknown action: %d", action);
        return TLIBC_ERR_SET(TLIBC_ERR_OPERATION), -1;
    }
}
