#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/err.h"
#include "enc_internal.h"
#include "qvx/run.h"

namespace qvx::shares::enc {
namespace {

// A folder the mount needs. Something else with its name (a file, a link)
// is the user's or another program's: never removed to make room, it fails
// the unlock (0x0D00). 1 made, 0 there already, -1.
int EnsureFolder(const char* szPath)
{
    struct stat st;
    if (lstat(szPath, &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            return 0;
        }
        syslog(LOG_ERR, "%s:%d %s is no folder", __FILE_NAME__, __LINE__, szPath);
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    if (mkdir(szPath, 0700) != 0 || chmod(szPath, 0777) != 0) {
        syslog(LOG_ERR, "%s:%d Failed to mkdir(%s)", __FILE_NAME__, __LINE__, szPath);
        TLIBC_ERR_SET(TENV_ERR_SHARE_MKDIR);
        return -1;
    }
    return 1;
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
    int madeFolder = -1;
    if (EnsureFolder(pReq->szStorePath) < 0 || (madeFolder = EnsureFolder(pShare->szPath)) < 0) {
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
    qvx::RunResult r =
        qvx::Run(qvx::Program({TENV_SHARE_ENC_TOOL_MOUNT, pReq->szStorePath, pShare->szPath, "-o", options}), opt);
    if (!r.Ok()) {
        syslog(LOG_ERR, "%s:%d decrypt(%s) failed.", __FILE_NAME__, __LINE__, pShare->szPath);
        // A locked share has no folder: the one made for the mount goes.
        if (madeFolder == 1) {
            rmdir(pShare->szPath);
        }
        TLIBC_ERR_SET(TLIBC_ERR_CHILD);
        return -1;
    }
    pShare->flags &= ~0x1U;
    return 0;
}

}  // namespace qvx::shares::enc
