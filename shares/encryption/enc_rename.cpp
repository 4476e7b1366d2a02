#include <syslog.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/err.h"
#include "enc_internal.h"

namespace qvx::shares::enc {

int FollowRename(TENV_SHARE_ENC_REQ* pReq)
{
    TENV_SHARE* old = pReq->pTarget;
    if (old == nullptr || pReq->szName[0] == '\0') {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    // Names are compared exactly: a change of case changes the wrapping
    // password too.
    if (strcmp(old->szName, pReq->szName) == 0) {
        return 0;
    }
    if (!NameUsable(old->szName) || !NameUsable(pReq->szName)) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    std::string oldKey = KeyPathOf(old->szName);
    std::string newKey = KeyPathOf(pReq->szName);
    std::string oldPassword = WrapPassword(old->szName);
    std::string newPassword = WrapPassword(pReq->szName);
    if (oldPassword.empty() || newPassword.empty()) {
        return -1;
    }
    if (RunKeyTool(TENV_SHARE_ENC_TOOL_REWRAP, oldKey.c_str(), oldPassword + "\n" + newPassword + "\n", "rewrap key") !=
        1) {
        return -1;
    }
    if (rename(oldKey.c_str(), newKey.c_str()) != 0) {
        int err = errno;
        syslog(LOG_ERR, "%s:%d Rename [%s] to [%s] failed, errno=%d/%s", __FILE_NAME__, __LINE__, oldKey.c_str(),
               newKey.c_str(), err, strerror(err));
        // The share keeps its old name: its key file must open with the old
        // password again.
        RunKeyTool(TENV_SHARE_ENC_TOOL_REWRAP, oldKey.c_str(), newPassword + "\n" + oldPassword + "\n", "rewrap key");
        TLIBC_ERR_SET(TLIBC_ERR_RENAME);
        return -1;
    }
    return 0;
}

}  // namespace qvx::shares::enc
