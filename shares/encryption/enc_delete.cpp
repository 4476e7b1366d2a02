#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/err.h"
#include "enc_internal.h"

namespace qvx::shares::enc {

int Delete(TENV_SHARE_ENC_REQ* pReq)
{
    TENV_SHARE* share = pReq->pTarget;
    if (share == nullptr || pReq->szName[0] == '\0') {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    if (FillKeyPath(pReq) != 0 || TENVShareEncryptionPathGet(pReq) != 0 ||
        !FolderOnVolume(share->szPath, pReq->szStorePath)) {
        return -1;
    }
    // The clear view must be gone before the folder under it is touched.
    if (Lock(pReq, share) != 0) {
        return -1;
    }
    Backup backup;
    if (FindBackup(pReq->szName, &backup) == 1 && unlink(backup.path.c_str()) != 0) {
        syslog(LOG_ERR, "%s:%d unlink(%s) failed. errno=%d/%m", __FILE_NAME__, __LINE__, backup.path.c_str(), errno);
    }
    // Only an empty folder goes: rmdir never takes data with it.
    if (rmdir(share->szPath) != 0 && errno != ENOENT) {
        syslog(LOG_ERR, "%s:%d rmdir(%s) failed. errno=%d/%m", __FILE_NAME__, __LINE__, share->szPath, errno);
    }
    if (unlink(pReq->szKeyPath) != 0 && errno != ENOENT) {
        syslog(LOG_ERR, "%s:%d unlink(%s) failed. errno=%d/%m", __FILE_NAME__, __LINE__, pReq->szKeyPath, errno);
    }
    // The encrypted data stays where the share folder was.
    if (rename(pReq->szStorePath, share->szPath) != 0) {
        syslog(LOG_ERR, "%s:%d rename(%s, %s) failed. errno=%d/%m", __FILE_NAME__, __LINE__, pReq->szStorePath,
               share->szPath, errno);
        TLIBC_ERR_SET(TLIBC_ERR_RENAME);
        return -1;
    }
    return 0;
}

}  // namespace qvx::shares::enc
