#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/err.h"
#include "enc_internal.h"
#include "qvx/raii.h"
#include "qvx/rewrite.h"

namespace qvx::shares::enc {

int FollowRename(TENV_SHARE_ENC_REQ* pReq, bool removeOld)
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
    // The key file may be the only good one: it stays as it is until its
    // rewrapped copy stands whole under the new name. A kill at any point
    // leaves the old file, or both.
    qvx::conf::TempCopy tmp;
    if (CopyKeyToTemp(oldKey, newKey, &tmp) != 0 ||
        RunKeyTool(TENV_SHARE_ENC_TOOL_REWRAP, tmp.name().c_str(), oldPassword + "\n" + newPassword + "\n",
                   "rewrap key") != 1) {
        return -1;
    }
    if (RenameKeyTemp(&tmp, newKey) != 0) {
        int err = errno;
        syslog(LOG_ERR, "%s:%d Rename [%s] to [%s] failed, errno=%d/%s", __FILE_NAME__, __LINE__, oldKey.c_str(),
               newKey.c_str(), err, strerror(err));
        TLIBC_ERR_SET(TLIBC_ERR_RENAME);
        return -1;
    }
    if (removeOld && unlink(oldKey.c_str()) != 0) {
        syslog(LOG_ERR, "%s:%d unlink(%s) failed. errno=%d/%m", __FILE_NAME__, __LINE__, oldKey.c_str(), errno);
    }
    return 0;
}

}  // namespace qvx::shares::enc
