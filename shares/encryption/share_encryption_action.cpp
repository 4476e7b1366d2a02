#include <syslog.h>

#include <cstring>
#include <string_view>

#include "core/err.h"
#include "enc_internal.h"
#include "qvx/line_value.h"

using namespace qvx::shares::enc;

int TENVShareEncryptionAction(int action, TENV_SHARE_ENC_REQ* pReq)
{
    TLIBCErrSetCode(TLIBC_ERR_NONE);
    TLIBC_CHECK_ARG(nullptr != pReq, -1);
    // The passphrase reaches the tools as one line of their input: a line end
    // in it would add a line of the caller's own. Any action may lead there
    // (a check that finds no key file writes one), so none takes it.
    if (qvx::HasLineEnd(
            std::string_view(pReq->szPassphrase, strnlen(pReq->szPassphrase, sizeof(pReq->szPassphrase))))) {
        syslog(LOG_ERR, "%s:%d a passphrase with a line end is refused", __FILE_NAME__, __LINE__);
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    switch (action) {
    case TENV_SHARE_ENC_LOCK:
    case TENV_SHARE_ENC_UNLOCK:
        return InPluginFrame(action, pReq);
    case TENV_SHARE_ENC_KEY_WRAP:
        return KeyWrap(pReq);
    case TENV_SHARE_ENC_KEY_VERIFY:
        return KeyVerify(pReq);
    case TENV_SHARE_ENC_KEY_EXPORT:
        return KeyExport(pReq);
    case TENV_SHARE_ENC_PATH:
        return TENVShareEncryptionPathGet(pReq);
    case TENV_SHARE_ENC_RENAME:
        return FollowRename(pReq);
    case TENV_SHARE_ENC_DELETE:
        return Delete(pReq);
    default:
        syslog(LOG_ERR, "%s:%d Unknown action: %d", __FILE_NAME__, __LINE__, action);
        TLIBC_ERR_SET(TLIBC_ERR_OPERATION);
        return -1;
    }
}
