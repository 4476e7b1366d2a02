#include <syslog.h>

#include <cstdio>
#include <memory>

#include "core/err.h"
#include "enc_internal.h"
#include "shares/share_set.h"

namespace qvx::shares::enc {

int InPluginFrame(int action, TENV_SHARE_ENC_REQ* pReq)
{
    if (pReq->szName[0] == '\0') {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    TENV_SHARE* share = nullptr;
    TENV_SHARE* owned = nullptr;
    if (TakeShare(pReq, &share, &owned, "TENVShareGet") < 0) {
        return -1;
    }
    std::unique_ptr<TENV_SHARE, decltype(&TENVShareFree)> hold(owned, TENVShareFree);
    auto frame = std::make_unique<TENV_SHARE_ENC_PLUGIN>();
    frame->action = action;
    frame->szName = pReq->szName;
    snprintf(frame->szPath, sizeof(frame->szPath), "%s", share->szPath);
    if (TLIBCPluginInit("share", "share_encryption_action", &frame->plugin) != 0) {
        TLIBC_LOG_ERR("Fail to do plugin init[0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    TLIBCPluginSetArg(&frame->plugin, "SHARE_NAME", frame->szName);
    TLIBCPluginSetArg(&frame->plugin, "SHARE_PATH", frame->szPath);
    TLIBCPluginSetArg(&frame->plugin, "ENC_ACTION", action == TENV_SHARE_ENC_LOCK ? "encrypt" : "decrypt");
    TLIBCPluginSetIntArg(&frame->plugin, "RESULT", 0);
    if (TLIBCPluginAction(TLIBC_PLUGIN_PRE, &frame->plugin) != 0) {
        TLIBC_LOG_ERR("Fail to execute share plugin (PRE)");
    }

    // A share read here is stored with its new state before the plug-ins
    // hear the result; a caller's target is the caller's to store.
    int rc = action == TENV_SHARE_ENC_LOCK ? Lock(pReq, share) : Unlock(pReq, share);
    if (rc == 0 && owned != nullptr && TENVShareSet(pReq->szName, owned, nullptr) != 0) {
        syslog(LOG_ERR, "%s:%d TENVShareSet(%s) failed, tenverr=0x%04X", __FILE_NAME__, __LINE__, pReq->szName,
               TLIBCErrGet());
        rc = -1;
    }

    const int err = TLIBCErrGet();
    frame->result = rc;
    TLIBCPluginSetIntArg(&frame->plugin, "RESULT", rc);
    if (TLIBCPluginAction(TLIBC_PLUGIN_POST, &frame->plugin) != 0) {
        TLIBC_LOG_ERR("Fail to execute share plugin (POST)");
    }
    if (TLIBCPluginExit(&frame->plugin) != 0) {
        TLIBC_LOG_ERR("Fail to do plugin exit[0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
    }
    TLIBCErrSetCode(err);
    return rc;
}

}  // namespace qvx::shares::enc
