#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/err.h"
#include "enc_internal.h"
#include "qvx/path_guard.h"
#include "qvx/raii.h"
#include "qvx/run.h"
#include "shares_internal.h"

namespace qvx::shares::enc {

namespace {

// Views stacked at one path are taken away one at a time; more than this
// many is no state a lock or unlock leaves.
constexpr int kMaxViews = 16;

}  // namespace

int TakeViewsAway(const char* szPath, bool* pAny)
{
    *pAny = false;
    // The share's folder may lie in a share others write: someone may move
    // the folder above it aside and put a link at its path. Each unmount
    // reaches the view through the folder held here, and only a view
    // mounted there: never a mount a link leads to.
    for (int i = 0; i <= kMaxViews; ++i) {
        // Nothing at the name in the share's folder shows nothing. A folder
        // on the way that is gone, or a link at the name or on the way,
        // tells nothing of where the view went: that is no lock.
        const std::string path = szPath;
        const size_t slash = path.rfind('/');
        const qvx::Fd parent = qvx::OpenFolderNoLinks(path.substr(0, slash).c_str());
        struct stat st;
        if (parent && fstatat(parent.get(), path.c_str() + slash + 1, &st, AT_SYMLINK_NOFOLLOW) != 0 &&
            errno == ENOENT) {
            return 0;
        }
        HeldFolder view;
        switch (parent ? MountHold(szPath, &view) : Hold::kNotThere) {
        case Hold::kHeld:
            break;
        case Hold::kNotThere:
            syslog(LOG_ERR, "%s:%d %s is no folder", __FILE_NAME__, __LINE__, szPath);
            TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
            return -1;
        case Hold::kFailed:
            if (errno == EINVAL) {
                return 0;  // a folder with nothing mounted on it
            }
            syslog(LOG_ERR, "%s:%d umount(%s) failed. errno=%d/%m", __FILE_NAME__, __LINE__, szPath, errno);
            TLIBC_ERR_SET(TLIBC_ERR_CHILD);
            return -1;
        }
        if (i == kMaxViews) {
            break;
        }
        qvx::RunResult r = qvx::Run(qvx::Program({"/bin/umount", "-fk", MountPassed(view)}));
        if (!r.Ok()) {
            syslog(LOG_ERR, "%s:%d umount(%s) failed. errno=%d/%m", __FILE_NAME__, __LINE__, szPath, r.error);
            TLIBC_ERR_SET(TLIBC_ERR_CHILD);
            return -1;
        }
        *pAny = true;
    }
    syslog(LOG_ERR, "%s:%d %s stays mounted", __FILE_NAME__, __LINE__, szPath);
    TLIBC_ERR_SET(TLIBC_ERR_CHILD);
    return -1;
}

int Lock(TENV_SHARE_ENC_REQ* pReq, TENV_SHARE* pShare)
{
    const unsigned state = pShare->flags & TENV_SHARE_ENC_MASK;
    if (state != TENV_SHARE_ENC_UNLOCKED && state != TENV_SHARE_ENC_LOCKED) {
        syslog(LOG_INFO, "%s:%d [%s] is not a decrypted share.", __FILE_NAME__, __LINE__, pReq->szName);
        return 0;
    }
    const char* path = pShare->szPath;
    if (!FolderOnVolume(path)) {
        return -1;
    }
    // Whatever the record says, a view mounted at the share's path (one an
    // unlock cut before its record left, or several) goes: the share is
    // locked only once nothing is mounted there. Until then its state and
    // folder stay as they are.
    bool unmounted = false;
    if (TakeViewsAway(path, &unmounted) != 0) {
        return -1;
    }
    if (!unmounted && state == TENV_SHARE_ENC_LOCKED) {
        return 0;  // locked already, and nothing shows
    }
    if (unmounted && !qvx::Run(qvx::Program({TENV_SHARE_ENC_TOOL_KEYCTL, "clear", "@u"})).Ok()) {
        syslog(LOG_ERR, "%s:%d encrypt(%s) failed. errno=%d/%m", __FILE_NAME__, __LINE__, path, errno);
    }
    // A locked share has no folder: the view's own goes when empty (rmdir
    // never takes data with it), from its folder held with no link on the
    // way.
    const std::string folder = path;
    const size_t slash = folder.rfind('/');
    const qvx::Fd parent = qvx::OpenFolderNoLinks(folder.substr(0, slash).c_str());
    if (parent && unlinkat(parent.get(), folder.c_str() + slash + 1, AT_REMOVEDIR) != 0 && errno != ENOENT) {
        syslog(LOG_ERR, "%s:%d rmdir(%s) failed. errno=%d/%m", __FILE_NAME__, __LINE__, path, errno);
    }
    pShare->flags |= TENV_SHARE_ENC_LOCKED;
    return 0;
}

}  // namespace qvx::shares::enc
