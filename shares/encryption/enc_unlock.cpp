#include <sys/mount.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "core/err.h"
#include "enc_internal.h"
#include "qvx/remove_tree.h"
#include "qvx/run.h"
#include "shares_internal.h"

namespace qvx::shares::enc {
namespace {

// A folder the mount needs, made 0700 and then opened to all through its
// descriptor, or found there. Something else with its name (a file, a link)
// is the user's or another program's: never removed to make room, it fails
// the unlock (0x0D00). 0 or -1.
int EnsureFolder(const char* szPath, HeldFolder* pHeld)
{
    switch (FolderHold(szPath, 0700, pHeld)) {
    case Hold::kHeld:
        if (pHeld->made && !FolderWiden(*pHeld, 0777)) {
            break;
        }
        return 0;
    case Hold::kNotThere:
        syslog(LOG_ERR, "%s:%d %s is no folder", __FILE_NAME__, __LINE__, szPath);
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    case Hold::kFailed:
        break;
    }
    syslog(LOG_ERR, "%s:%d Failed to mkdir(%s)", __FILE_NAME__, __LINE__, szPath);
    TLIBC_ERR_SET(TENV_ERR_SHARE_MKDIR);
    return -1;
}

// A locked share has no folder: the one made for the mount goes, when it
// still stands at the share's path.
void RemoveMade(const HeldFolder& view)
{
    if (view.made && FolderInPlace(view)) {
        unlinkat(view.parent.get(), view.name.c_str(), AT_REMOVEDIR);
    }
}

// The clear view was mounted on the held folder after someone moved it away
// from the share's path: it goes from wherever the folder stands now (a
// folder with a mount on it can no longer be moved).
void UnmountMoved(const HeldFolder& view, const char* szPath)
{
    char where[PATH_MAX];
    const std::string self = "/proc/self/fd/" + std::to_string(view.fd.get());
    const ssize_t n = readlink(self.c_str(), where, sizeof(where) - 1);
    syslog(LOG_ERR, "%s:%d the folder of %s was moved before the mount", __FILE_NAME__, __LINE__, szPath);
    if (n <= 0) {
        return;
    }
    where[n] = '\0';
    if (umount2(where, MNT_DETACH | UMOUNT_NOFOLLOW) != 0) {
        syslog(LOG_ERR, "%s:%d umount(%s) failed. errno=%d/%m", __FILE_NAME__, __LINE__, where, errno);
    }
}

}  // namespace

int Unlock(TENV_SHARE_ENC_REQ* pReq, TENV_SHARE* pShare)
{
    if (pReq->pTarget != nullptr) {
        pShare->lenEncKey = pReq->lenKey;
    }
    if ((pShare->flags & TENV_SHARE_ENC_MASK) != TENV_SHARE_ENC_LOCKED) {
        syslog(LOG_INFO, "%s:%d [%s] is not an encrypted share.", __FILE_NAME__, __LINE__, pReq->szName);
        return 0;
    }
    if (!FolderOnVolume(pShare->szPath)) {
        return -1;
    }
    if (KeyVerify(pReq) != 0) {
        syslog(LOG_DEBUG, "%s:%d KeyVerify failed.", __FILE_NAME__, __LINE__);
        return -1;
    }
    TENV_SHARE* given = pReq->pTarget;
    pReq->pTarget = pShare;
    int rc = TENVShareEncryptionPathGet(pReq);
    pReq->pTarget = given;
    if (rc != 0) {
        syslog(LOG_ERR, "%s:%d get EncPath failed.", __FILE_NAME__, __LINE__);
        return -1;
    }
    if (!FolderOnVolume(pReq->szStorePath)) {
        return -1;
    }
    // Both folders may lie in a share others write (a share inside another
    // share): the mount program gets them by descriptor, so the store is
    // mounted from the folder held here onto the folder held here, never
    // through a link someone put at either name meanwhile.
    // A view left mounted there (an unlock cut before its record) goes
    // first: a view is never mounted on top of another.
    bool unmounted = false;
    if (TakeViewsAway(pShare->szPath, &unmounted) != 0) {
        return -1;
    }
    HeldFolder store;
    HeldFolder view;
    if (EnsureFolder(pReq->szStorePath, &store) != 0 || EnsureFolder(pShare->szPath, &view) != 0) {
        RemoveMade(view);
        return -1;
    }
    // What was held is the folder itself, not a mount on it.
    if (!OneFileSystem(view.parent.get()).Holds(view.fd.get())) {
        syslog(LOG_ERR, "%s:%d %s is mounted on already", __FILE_NAME__, __LINE__, pShare->szPath);
        TLIBC_ERR_SET(TLIBC_ERR_CHILD);
        return -1;
    }
    int keyBytes = pShare->lenEncKey == 16 ? 16 : 32;
    // The passphrase goes through the pipe on the mount program's standard
    // input, named in its options: never an argument anyone can list.
    std::string options =
        "key=passphrase:passphrase_passwd_fd=0,ecryptfs_cipher=aes,ecryptfs_key_bytes=" + std::to_string(keyBytes) +
        ",ecryptfs_passthrough=n,no_sig_cache,ecryptfs_enable_filename_crypto";
    qvx::RunOptions opt;
    opt.input = std::string("passwd=") + pReq->szPassphrase + "\n";
    qvx::RunResult r = qvx::Run(
        qvx::Program({TENV_SHARE_ENC_TOOL_MOUNT, FolderPassed(store), FolderPassed(view), "-o", options}), opt);
    if (!r.Ok()) {
        syslog(LOG_ERR, "%s:%d decrypt(%s) failed.", __FILE_NAME__, __LINE__, pShare->szPath);
        RemoveMade(view);
        TLIBC_ERR_SET(TLIBC_ERR_CHILD);
        return -1;
    }
    if (!FolderInPlace(view)) {
        UnmountMoved(view, pShare->szPath);
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    pShare->flags &= ~0x1U;
    return 0;
}

}  // namespace qvx::shares::enc
