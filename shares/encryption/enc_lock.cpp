#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>

#include "core/err.h"
#include "enc_internal.h"
#include "qvx/run.h"
#include "shares_internal.h"

namespace qvx::shares::enc {

int Lock(TENV_SHARE_ENC_REQ* pReq, TENV_SHARE* pShare)
{
    if ((pShare->flags & TENV_SHARE_ENC_MASK) != TENV_SHARE_ENC_UNLOCKED) {
        syslog(LOG_INFO, "%s:%d [%s] is not a decrypted share.", __FILE_NAME__, __LINE__, pReq->szName);
        return 0;
    }
    const char* path = pShare->szPath;
    if (!FolderOnVolume(path)) {
        return -1;
    }
    // The share's folder may lie in a share others write: someone may move
    // the folder above it aside and put a link at its path. The unmount
    // reaches the view through the folder held here, and only a view
    // mounted there: never a mount a link leads to.
    HeldFolder view;
    switch (MountHold(path, &view)) {
    case Hold::kHeld:
        break;
    case Hold::kNotThere:
        syslog(LOG_ERR, "%s:%d %s is no folder", __FILE_NAME__, __LINE__, path);
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    case Hold::kFailed:
        syslog(LOG_ERR, "%s:%d umount(%s) failed. errno=%d/%m", __FILE_NAME__, __LINE__, path, errno);
        TLIBC_ERR_SET(TLIBC_ERR_CHILD);
        return -1;
    }
    // A share whose clear view is still mounted is not locked: its state and
    // folder stay as they are.
    qvx::RunResult r = qvx::Run(qvx::Program({"/bin/umount", "-fk", MountPassed(view)}));
    if (!r.Ok()) {
        syslog(LOG_ERR, "%s:%d umount(%s) failed. errno=%d/%m", __FILE_NAME__, __LINE__, path, r.error);
        TLIBC_ERR_SET(TLIBC_ERR_CHILD);
        return -1;
    }
    if (!qvx::Run(qvx::Program({TENV_SHARE_ENC_TOOL_KEYCTL, "clear", "@u"})).Ok()) {
        syslog(LOG_ERR, "%s:%d encrypt(%s) failed. errno=%d/%m", __FILE_NAME__, __LINE__, path, errno);
    }
    if (unlinkat(view.parent.get(), view.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
        syslog(LOG_ERR, "%s:%d rmdir(%s) failed. errno=%d/%m", __FILE_NAME__, __LINE__, path, errno);
    }
    pShare->flags |= TENV_SHARE_ENC_LOCKED;
    return 0;
}

}  // namespace qvx::shares::enc
