#include <syslog.h>

#include <cstdio>
#include <memory>

#include "core/err.h"
#include "enc_internal.h"
#include "qvx/raii.h"
#include "shares_internal.h"

namespace qvx::shares::enc {

namespace {

// A share read by name is locked or unlocked as it stands under the share
// lock, and its new state goes into the record stored in the same hold: a
// share renamed, moved or replaced since the frame read it is never
// unmounted or mounted by a record of before, and another writer's change
// made meanwhile stays. A view this call mounted goes again when its state
// cannot be stored, so that the record and the mounts agree.
int ActAndStore(int action, TENV_SHARE_ENC_REQ* pReq)
{
    unsigned state = action == TENV_SHARE_ENC_LOCK ? TENV_SHARE_ENC_LOCKED : TENV_SHARE_ENC_UNLOCKED;
    qvx::Malloced<TENV_SHARE> acted;
    bool mounted = false;
    const auto act = [&](const TENV_SHARE* fresh) {
        acted.reset(TENVShareAlloc(fresh));
        if (!acted) {
            return -1;
        }
        const unsigned before = acted->flags & TENV_SHARE_ENC_MASK;
        const int rc = action == TENV_SHARE_ENC_LOCK ? Lock(pReq, acted.get()) : Unlock(pReq, acted.get());
        state = acted->flags & TENV_SHARE_ENC_MASK;
        mounted = rc == 0 && state == TENV_SHARE_ENC_UNLOCKED && before != state;
        return rc;
    };
    const auto change = [&state](TENV_SHARE* s) {
        s->flags = (s->flags & ~static_cast<unsigned>(TENV_SHARE_ENC_MASK)) | state;
    };
    if (ShareSetChange(pReq->szName, change, act) == 0) {
        return 0;
    }
    syslog(LOG_ERR, "%s:%d TENVShareSet(%s) failed, tenverr=0x%04X", __FILE_NAME__, __LINE__, pReq->szName,
           TLIBCErrGet());
    if (mounted) {
        const int err = TLIBCErrGet();
        const char* file = TLIBCErrGetFile();
        const int line = TLIBCErrGetLine();
        Lock(pReq, acted.get());
        TLIBCErrSet(err, file, line);
    }
    return -1;
}

}  // namespace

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

    // A share read here is acted on and stored with its new state before the
    // plug-ins hear the result; a caller's target is the caller's to store.
    int rc = 0;
    if (owned != nullptr) {
        rc = ActAndStore(action, pReq);
    } else {
        rc = action == TENV_SHARE_ENC_LOCK ? Lock(pReq, share) : Unlock(pReq, share);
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
